// The digest for the web build, which has no OpenSSL: the plain C++ one. The same text
// functions and file hashing (sha256.cpp) sit on top of either.
#include "engine/assets/sha256.h"
#include "engine/assets/sha256_plain.h"

namespace sv {

Sha256::Sha256() : ctx_(new PlainSha256) {}

Sha256::~Sha256() { delete static_cast<PlainSha256*>(ctx_); }

void Sha256::update(std::span<const std::uint8_t> bytes) { static_cast<PlainSha256*>(ctx_)->update(bytes); }

Sha256Digest Sha256::finish() { return static_cast<PlainSha256*>(ctx_)->finish(); }

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  PlainSha256 h;
  h.update(bytes);
  return h.finish();
}

}  // namespace sv
