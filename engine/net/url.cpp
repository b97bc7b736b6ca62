/*
 * Percent-encodes names for use in addresses: the path form cuts at each slash, passes every piece
 * through the segment form and puts the slashes back, so only a slash handed directly to the
 * segment form is encoded.
 */
#include "engine/net/url.h"

namespace sv::net {

std::string encode_segment(std::string_view segment) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  // Unsigned, so bytes above 127 index the hex table correctly: 0xC3 gives "%C3".
  for (unsigned char c : segment) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string encode_path(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  // Empty pieces survive: "a//b" stays "a//b", and a trailing slash is kept.
  while (true) {
    const std::size_t slash = path.find('/', start);
    out += encode_segment(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    out.push_back('/');
    start = slash + 1;
  }
  return out;
}

}  // namespace sv::net
