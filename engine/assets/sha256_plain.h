// SHA-256 in plain C++ (FIPS 180-4), without OpenSSL: the web build's digest. Built on the
// desktop too, where the tests hold it to OpenSSL's answers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/assets/sha256.h"

namespace sv {

class PlainSha256 {
 public:
  PlainSha256() { reset(); }
  void update(std::span<const std::uint8_t> bytes);
  Sha256Digest finish();  // starts over afterwards

 private:
  void reset();
  std::uint32_t h_[8];
  std::uint8_t block_[64];
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;  // bytes
};

}  // namespace sv
