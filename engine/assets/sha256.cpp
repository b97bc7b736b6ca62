/*
 * Hashes files in pieces and converts digests to and from their text form, on top of the Sha256
 * class and the span version of sha256, which each build supplies separately. The string_view
 * overloads only reinterpret their characters as bytes and pass them on. parse_content_hash relies
 * on is_content_hash having checked the length, prefix and digits before it decodes anything.
 */
#include "engine/assets/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sv {
namespace {

// Uppercase digits give -1, so a digest has exactly one accepted spelling and hashes can be
// compared as text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void Sha256::update(std::string_view bytes) {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest sha256(std::string_view bytes) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<Sha256Digest> sha256_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because building the message may make calls that change errno.
    int err = errno;
    return make_error(err == ENOENT ? ErrorKind::not_found : ErrorKind::io,
                      "cannot open " + file.string() + ": " + std::strerror(err));
  }
  Sha256 hasher;
  std::uint8_t buf[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data arrived; nothing is lost by asking again.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return make_error(ErrorKind::io, "cannot read " + file.string() + ": " + std::strerror(err));
    }
    // Zero means end of file. An empty file gets here on the first pass and yields the digest of
    // no bytes.
    if (n == 0) break;
    hasher.update(std::span(buf, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return hasher.finish();
}

std::string to_hex(const Sha256Digest& digest) {
  static const char* hex = "0123456789abcdef";
  std::string out(64, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // The high four bits come first: byte 0xaf becomes 'a' then 'f'.
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  return out;
}

std::string content_hash(const Sha256Digest& digest) { return std::string(kContentHashPrefix) + to_hex(digest); }

std::string content_hash(std::span<const std::uint8_t> bytes) { return content_hash(sha256(bytes)); }

Result<std::string> content_hash_of_file(const std::filesystem::path& file) {
  auto d = sha256_file(file);
  if (!d) return d.error();
  return content_hash(*d);
}

bool is_content_hash(std::string_view text) {
  // The length, 7 + 64 = 71, is tested first, so the substr calls cannot start past the end.
  if (text.size() != kContentHashPrefix.size() + 64 || text.substr(0, kContentHashPrefix.size()) != kContentHashPrefix)
    return false;
  for (char c : text.substr(kContentHashPrefix.size()))
    if (hex_digit(c) < 0) return false;
  return true;
}

Result<Sha256Digest> parse_content_hash(std::string_view text) {
  if (!is_content_hash(text)) {
    // The message shows at most 100 characters, with control characters replaced, so long or odd
    // input cannot flood or garble the log.
    std::string shown(text.substr(0, 100));
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return make_error(ErrorKind::invalid, "content hash \"" + shown + (text.size() > 100 ? "...\"" : "\"") +
                                              " is not \"sha256-\" followed by 64 lowercase hex digits");
  }
  Sha256Digest out{};
  std::string_view hex = text.substr(kContentHashPrefix.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(hex_digit(hex[2 * i]) * 16 + hex_digit(hex[2 * i + 1]));
  return out;
}

}  // namespace sv
