// HTTP/1.1 requests read from a connection's bytes, and the answers' parts.
#include <algorithm>
#include <cctype>
#include <sys/socket.h>

#include "apps/shadeview-service/service_impl.h"

namespace sv::service::detail {

const char* status_text(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

// The size is taken after the newline is added, so it counts it: "Not Found" gives 10 bytes.
Answer text_answer(int status, const std::string& text) {
  Answer a;
  a.status = status;
  a.type = "text/plain; charset=utf-8";
  a.text = text + "\n";
  a.size = a.text.size();
  return a;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// %XX decoded once; a "%" without two hex digits stays, and the path check refuses it.
std::string percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
    // i + 2 must still be inside s, so a "%4" at the end is copied as it stands. "%41" gives 4 *
    // 16 + 1 = 65, an "A". Decoded bytes are not scanned again: "%252e" becomes "%2e", not ".".
    if (s[i] == '%' && i + 2 < s.size() &&
        (hi = hex_value(s[i + 1])) >= 0 && (lo = hex_value(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Only the list is lowered, so token has to be passed in lower case. The comparison is for whole
// entries: "Keep-Alive, Close" holds "close", but "closed" does not.
bool has_token(std::string_view list, std::string_view token) {
  std::string l = lower(list);
  size_t start = 0;
  while (start <= l.size()) {
    size_t comma = l.find(',', start);
    if (trimmed(std::string_view(l).substr(start, comma == std::string::npos ? std::string::npos : comma - start)) == token)
      return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}



// A failure is reported through r.bad with an early return; fields read before that point stay
// filled, so a 505 still carries its method and target.
Request parse_request(std::string_view head) {
  Request r;
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces, with text before the first and between them. "GET /a HTTP/1.1" has sp1 = 3
  // and sp2 = 6, so the target is the 2 characters from index 4.
  if (sp1 == 0 || sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos ||
      sp2 == sp1 + 1) {
    r.bad = 400;
    return r;
  }
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string_view version = line.substr(sp2 + 1);
  if (version.substr(0, 5) != "HTTP/") {
    r.bad = 400;
    return r;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    r.bad = 505;
    return r;
  }
  bool close = false, keep = false;
  // eol marks the end of the line before the header being read. If head ends in "\r\n", start
  // equals its size, which substr allows, and the empty rest is skipped.
  while (eol != std::string_view::npos) {
    size_t start = eol + 2;
    eol = head.find("\r\n", start);
    std::string_view h = head.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
    if (h.empty()) continue;
    size_t colon = h.find(':');
    // A leading space or tab would continue the previous header's value; such folded lines are
    // refused instead of joined.
    if (colon == std::string_view::npos || colon == 0 || h.front() == ' ' || h.front() == '\t') {
      r.bad = 400;
      return r;
    }
    std::string name = lower(h.substr(0, colon));
    std::string_view value = trimmed(h.substr(colon + 1));
    if (name == "connection") {
      close = close || has_token(value, "close");
      keep = keep || has_token(value, "keep-alive");
    } else if (name == "content-length") {
      if (value != "0") r.has_body = true;
    } else if (name == "transfer-encoding") {
      r.has_body = true;
    }
  }
  // HTTP/1.1 keeps the connection unless told to close, HTTP/1.0 only when asked to keep it. With
  // both tokens present, "close" wins.
  r.keep_alive = version == "HTTP/1.1" ? !close : keep && !close;
  return r;
}

void reset_on_close(int fd) {
  // Lingering switched on with a zero timeout makes close() drop unsent data and reset a TCP
  // connection instead of ending it in the normal way.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace sv::service::detail
