/*
 * Checks names and relative paths as text, and joins them to a root or takes them out of a URL
 * only once they pass. component_fault holds the rules for one path component; the public
 * functions differ in how they split their input and in whether empty and "." components are
 * refused or dropped. Refusals are worded by refused, which quotes the name in printable form.
 */
#include "engine/assets/safe_name.h"

namespace sv {
namespace {

// Names go into error messages; keep control characters from garbling the log.
std::string printable(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (unsigned char c : s) {
    // A newline, for example, comes out as \x0a. Bytes from 0x80 up pass unchanged, so UTF-8 text
    // stays readable; the loop variable is unsigned because a signed char would make those bytes
    // negative and below 0x20.
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

Error refused(std::string_view what, std::string_view name, std::string_view why) {
  std::string msg(what);
  msg += ' ';
  msg += printable(name);
  msg += " refused: ";
  msg += why;
  return make_error(ErrorKind::refused_name, std::move(msg));
}

// Returns null for a good component, otherwise a string literal with the reason. It does not look
// for '/', so callers must split at it or refuse it first.
const char* component_fault(std::string_view c) {
  if (c.empty()) return "empty component";
  if (c == ".") return "'.' component";
  if (c == "..") return "'..' component leaves its root";
  for (unsigned char ch : c) {
    if (ch == '\\') return "contains a backslash";
    if (ch == '\0') return "contains a NUL character";
    if (ch < 0x20 || ch == 0x7f) return "contains a control character";
  }
  return nullptr;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<void> check_name(std::string_view name, std::string_view what) {
  if (name.empty()) return refused(what, name, "empty");
  if (name.find('/') != std::string_view::npos) return refused(what, name, "contains a path separator '/'");
  if (const char* fault = component_fault(name)) return refused(what, name, fault);
  return {};
}

Result<void> check_relative_path(std::string_view path, std::string_view what) {
  if (path.empty()) return refused(what, path, "empty");
  if (path.front() == '/') return refused(what, path, "absolute path");
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('/', start);
    // A trailing '/' leaves an empty last part: "a/" gives "a" and then "", which is refused, as
    // is the middle part of "a//b".
    std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (const char* fault = component_fault(part)) return refused(what, path, fault);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

Result<std::string> normalise_relative_path(std::string_view path, std::string_view what) {
  if (!path.empty() && path.front() == '/') return refused(what, path, "absolute path");
  std::string out;
  std::size_t start = 0;
  // An end at path.size() sets start one past it, which stops the loop. Empty input makes one pass
  // with an empty part and returns "". "./a//b/" keeps only "a" and "b" and gives "a/b".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    // Must come before component_fault, which would refuse these two; ".." is not dropped and
    // still fails there.
    if (part.empty() || part == ".") continue;
    if (const char* fault = component_fault(part)) return refused(what, path, fault);
    if (!out.empty()) out.push_back('/');
    out += part;
  }
  return out;
}

Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view relative,
                                        std::string_view what) {
  // The check must come before the join: an absolute right-hand side would make the path operator
  // discard root.
  if (auto ok = check_relative_path(relative, what); !ok) return ok.error();
  return root / std::filesystem::path(std::string(relative));
}

Result<std::string> file_name_from_url(std::string_view url) {
  std::string_view path = url;
  // Cut first, so that a '/' inside the query or fragment is not taken for the last one of the
  // path.
  if (std::size_t cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  // Skip "scheme://authority" so a bare host is not taken for a file name.
  if (std::size_t scheme = path.find("://"); scheme != std::string_view::npos) {
    std::size_t slash = path.find('/', scheme + 3);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
  }
  std::size_t last = path.rfind('/');
  std::string_view raw = last == std::string_view::npos ? path : path.substr(last + 1);
  std::string name;
  name.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // An incomplete escape or one with non-hex digits is kept as plain text. Decoding is done
    // once: "%252e" becomes "%2e", not ".".
    if (raw[i] == '%' && i + 2 < raw.size()) {
      int hi = hex_value(raw[i + 1]);
      int lo = hex_value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        name.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    name.push_back(raw[i]);
  }
  // Checked after decoding, so an escaped '/' that played no part in the split above is still
  // caught here.
  if (auto ok = check_name(name); !ok) {
    std::string why = ok.error().message.substr(ok.error().message.find(" refused: ") + 10);
    return make_error(ErrorKind::refused_name,
                      "file name " + printable(name) + " of URL " + printable(url) + " refused: " + why);
  }
  return name;
}

}  // namespace sv
