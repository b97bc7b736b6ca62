// The digest itself over OpenSSL's EVP interface (the desktop build).
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "engine/assets/sha256.h"

namespace sv {
namespace {

EVP_MD_CTX* ctx_of(void* p) { return static_cast<EVP_MD_CTX*>(p); }

// OpenSSL failing here means memory exhaustion or a broken library, not bad input.
void check(int ok, const char* what) {
  if (ok != 1) {
    std::fprintf(stderr, "sv::Sha256: %s failed\n", what);
    std::abort();
  }
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_) check(0, "EVP_MD_CTX_new");
  check(EVP_DigestInit_ex(ctx_of(ctx_), EVP_sha256(), nullptr), "EVP_DigestInit_ex");
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_of(ctx_)); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) check(EVP_DigestUpdate(ctx_of(ctx_), bytes.data(), bytes.size()), "EVP_DigestUpdate");
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int len = 0;
  check(EVP_DigestFinal_ex(ctx_of(ctx_), out.data(), &len), "EVP_DigestFinal_ex");
  check(EVP_DigestInit_ex(ctx_of(ctx_), EVP_sha256(), nullptr), "EVP_DigestInit_ex");
  return out;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest out{};
  unsigned int len = 0;
  check(EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr), "EVP_Digest");
  return out;
}

}  // namespace sv
