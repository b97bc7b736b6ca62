// The web build's digest (plain C++) gives OpenSSL's answers: the same content hashes name
// the same bundles in both builds.
#include "engine/assets/sha256_plain.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/assets/sha256.h"

namespace sv {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string plain_hex(const std::string& s, std::size_t chunk) {
  PlainSha256 h;
  for (std::size_t i = 0; i < s.size(); i += chunk) h.update(bytes_of(s).subspan(i, std::min(chunk, s.size() - i)));
  return to_hex(h.finish());
}

TEST(PlainSha256, KnownVectors) {
  EXPECT_EQ(plain_hex("", 1), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(plain_hex("abc", 1), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(plain_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 64),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Lengths around the padding boundaries (55/56 bytes leave no room for the length in the last
// block) and across several blocks, fed whole and in odd chunks, against OpenSSL.
TEST(PlainSha256, MatchesOpenSslAtEveryPaddingBoundaryAndChunking) {
  std::mt19937 rng(7);
  for (std::size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 65536 + 3}) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    const std::string expected = to_hex(sha256(bytes_of(s)));
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{100}, n + 1})
      EXPECT_EQ(plain_hex(s, std::max<std::size_t>(chunk, 1)), expected) << n << " bytes in chunks of " << chunk;
  }
}

TEST(PlainSha256, StartsOverAfterFinish) {
  PlainSha256 h;
  h.update(bytes_of("something else"));
  (void)h.finish();
  h.update(bytes_of("abc"));
  EXPECT_EQ(to_hex(h.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace sv
