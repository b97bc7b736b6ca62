// SHA-256 over OpenSSL. Content hashes travel as text: "sha256-" + 64 lowercase hex digits,
// the form the manifest and the download cache use.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace sv {

using Sha256Digest = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kContentHashPrefix = "sha256-";

// Incremental hashing, e.g. of a download as it arrives. Not copyable.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  Sha256Digest finish();  // the hasher starts over afterwards

 private:
  void* ctx_;  // EVP_MD_CTX
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);
Result<Sha256Digest> sha256_file(const std::filesystem::path& file);  // streamed

std::string to_hex(const Sha256Digest& digest);  // 64 lowercase hex digits
std::string content_hash(const Sha256Digest& digest);  // "sha256-" + hex
std::string content_hash(std::span<const std::uint8_t> bytes);
Result<std::string> content_hash_of_file(const std::filesystem::path& file);

// Exactly "sha256-" + 64 lowercase hex digits.
bool is_content_hash(std::string_view text);
// ErrorKind::invalid naming `text` unless is_content_hash(text).
Result<Sha256Digest> parse_content_hash(std::string_view text);

}  // namespace sv
