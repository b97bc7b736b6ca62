// Request paths checked against the served folder, and files published into it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "apps/shadeview-service/service_impl.h"
#include "engine/core/log.h"

namespace sv::service {
namespace fs = std::filesystem;

namespace detail {

// Keeps control characters out of messages, so a request path cannot break a line: a newline
// (0x0a) becomes "\x0a". Bytes from 0x80 up pass unchanged, which leaves UTF-8 text readable.
std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Error refused(std::string_view path, const char* why) {
  return make_error(ErrorKind::refused_name,
                    "refused request path \"" + printable(path) + "\": " + why);
}

// Compares text only, so both paths must be canonical beforehand. The "/" test after the prefix
// keeps "/srv/data2" from counting as inside "/srv/data".
bool within(const fs::path& root, const fs::path& p) {
  const std::string& r = root.native();
  const std::string& s = p.native();
  return s == r || (s.size() > r.size() && s.compare(0, r.size(), r) == 0 && s[r.size()] == '/');
}

}  // namespace detail

using namespace detail;

// Expects a path that is already percent-decoded and returns it without the leading "/". "/" gives
// an empty string, and a slash at the end is kept: "/v7/" gives "v7/".
Result<std::string> relative_request_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return refused(path, "it does not start with \"/\"");
  std::string_view rest = path.substr(1);
  bool hidden = false;
  size_t start = 0;
  while (start < rest.size()) {
    size_t slash = rest.find('/', start);
    std::string_view seg = rest.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (seg.empty()) return refused(path, "empty segment (absolute path)");
    if (seg == "." || seg == "..") return refused(path, "dot segment");
    // As unsigned char, bytes from 0x80 up are not negative and so do not fall under the control
    // character test.
    for (unsigned char c : seg) {
      if (c < 0x20 || c == 0x7f) return refused(path, "control character");
      if (c == '\\') return refused(path, "backslash");
      if (c == '%') return refused(path, "percent sign after decoding (double encoding)");
    }
    // Only noted here, so that a later bad segment still decides the answer: "/.a/../b" is refused
    // for its dot segment, not reported as not found.
    if (seg.front() == '.') hidden = true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (hidden) return make_error(ErrorKind::not_found, "hidden name in \"" + printable(path) + "\"");
  return std::string(rest);
}

std::string site_headers(std::string_view name) {
  std::string h =
      "Cross-Origin-Opener-Policy: same-origin\r\nCross-Origin-Embedder-Policy: require-corp\r\n"
      "Cross-Origin-Resource-Policy: same-origin\r\nX-Content-Type-Options: nosniff\r\n";
  // name.<12 hex digits>.ext
  bool hashed = false;
  const size_t last = name.rfind('.');
  // last >= 13 keeps both index subtractions from wrapping. In "app.0123456789ab.js" last is 16,
  // the tag covers 4 to 15 and the dot before it is at 3. Upper-case digits do not count.
  if (last != std::string_view::npos && last >= 13) {
    const std::string_view tag = name.substr(last - 12, 12);
    hashed = name[last - 13] == '.' &&
             std::all_of(tag.begin(), tag.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  }
  // A tagged file may be cached for 31536000 seconds, or 365 days, without asking again, so its
  // content must not change under the same name. Other files are checked with the server before
  // each reuse.
  h += hashed ? "Cache-Control: public, max-age=31536000, immutable\r\n" : "Cache-Control: no-cache\r\n";
  return h;
}

std::string content_type_for(std::string_view relative_path) {
  std::string_view rest = relative_path;
  size_t slash = rest.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  std::string_view parent;
  if (slash != std::string_view::npos) {
    std::string_view head = rest.substr(0, slash);
    size_t s2 = head.rfind('/');
    parent = s2 == std::string_view::npos ? head : head.substr(s2 + 1);
  }
  // This name has no extension, so it is recognised by its own and its folder's name together:
  // "v7/Android/Android" matches, "v7/Android" does not.
  if (name == "Android" && parent == "Android") return "application/json";  // the manifest
  size_t dot = name.rfind('.');
  // A dot in first place begins a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {"json", "application/json"},   {"glb", "model/gltf-binary"},
      {"gltf", "model/gltf+json"},    {"png", "image/png"},
      {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},
      {"txt", "text/plain; charset=utf-8"},
      {"html", "text/html; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
      {"wasm", "application/wasm"},   {"data", "application/octet-stream"},
      {"css", "text/css; charset=utf-8"}, {"webmanifest", "application/manifest+json"},
  };
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

// The "/" put in front sends the name through the same check as a request, so a name that could
// not be served, hidden ones included, cannot be published either.
Result<void> publish_file(const fs::path& root, std::string_view relative_path, std::string_view bytes) {
  std::string request = "/";
  request += relative_path;
  auto rel = relative_request_path(request);
  if (!rel) return make_error(ErrorKind::refused_name, "cannot publish: " + rel.error().message);
  // An empty name or one ending in "/" passes the path check, but it leaves no file to write.
  if (rel->empty() || rel->back() == '/')
    return make_error(ErrorKind::refused_name, "cannot publish \"" + printable(relative_path) + "\": not a file name");
  std::error_code ec;
  // Resolves symbolic links in the root, which must already exist, so that the comparison in
  // within works on real paths.
  fs::path croot = fs::canonical(root, ec);
  if (ec) return make_error(ErrorKind::not_found, "cannot publish: no service root " + root.string());
  fs::path target = croot / *rel;
  fs::create_directories(target.parent_path(), ec);
  // Resolved again after the folders exist: a symbolic link on the way could lead out of the root,
  // which the text of the path does not show. This also overwrites ec, and fails if the folder
  // could not be made.
  fs::path parent = fs::canonical(target.parent_path(), ec);
  if (ec || !within(croot, parent))
    return make_error(ErrorKind::refused_name, "cannot publish \"" + printable(relative_path) + "\": outside " + croot.string());
  target = parent / target.filename();

  // Hidden while incomplete: the service never serves names starting with ".".
  std::string tmp = (parent / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return make_error(ErrorKind::io, "cannot publish " + target.string() + ": " + std::strerror(errno));
  // mkstemp creates the file for its owner only; 0644 lets other users read the published file.
  bool ok = ::fchmod(fd, 0644) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // On disk before it takes the final name: a power cut must not leave a torn manifest or
  // index.json under its real name. The folder is synced after, so the rename itself lasts.
  if (ok && ::fsync(fd) != 0) ok = false;
  int err = errno;
  ok = (::close(fd) == 0) && ok;
  // rename replaces an existing target in one step, so a reader opens either the old file or the
  // complete new one.
  if (ok && ::rename(tmp.c_str(), target.c_str()) == 0) {
    Fd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // By now the new file is in place under its final name, so this error means that the rename
    // may not survive a power cut, not that nothing was published.
    if (folder.fd < 0 || ::fsync(folder.fd) != 0)
      return make_error(ErrorKind::io, "published " + target.string() + " but cannot sync its folder: " +
                                           std::strerror(errno));
    return {};
  }
  if (ok) err = errno;
  ::unlink(tmp.c_str());
  return make_error(ErrorKind::io, "cannot publish " + target.string() + ": " + std::strerror(err));
}

}  // namespace sv::service
