// Library set-up, TLS validation, redirects, response heads and curl's errors: what every
// curl transfer of the module shares.
#include "engine/net/transfer_setup.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace sv::net {

namespace {

// The result is a view into the caller's buffer, so it must be copied before that buffer goes
// away. Line ends are stripped at the back only, where curl's header lines carry them.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Codes not listed count as network failures. An abort by callback maps to cancelled, although the
// idle watch ends transfers the same way; IdleWatch::expired is what tells the two apart.
ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorKind::invalid;
    case CURLE_SSL_CACERT_BADFILE:
      return ErrorKind::io;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::cancelled;
    default:
      return ErrorKind::network;
  }
}

// Rounds to the nearest millisecond: 2.5 s gives 2500. Zero and negative values both give 0.
long to_ms(double seconds) { return seconds > 0 ? static_cast<long>(seconds * 1000.0 + 0.5) : 0L; }

}  // namespace

namespace detail {

CURLcode global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  // Runs once however many threads arrive together, and the stored result gives later callers the
  // same failure instead of a second attempt.
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

std::string effective_ca(const std::string& own) { return own.empty() ? ca_bundle() : own; }

void ResponseHead::add_line(std::string_view line) {
  // A new status line drops the headers collected so far, so after a redirect the final answer is
  // not mixed with the headers of the hop before it.
  if (line.substr(0, 5) == "HTTP/") {
    status_line = std::string(trim(line));
    headers.clear();
    return;
  }
  // Must come before the search for a colon, since a continuation may contain one. "X: a" followed
  // by "  b" becomes the value "a b"; a continuation with no header before it is ignored.
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {  // folded value
    if (!headers.empty() && !trim(line).empty()) {
      headers.back().value += ' ';
      headers.back().value += trim(line);
    }
    return;
  }
  std::size_t colon = line.find(':');
  // The headers stay in place after the blank line, so they can still be read once the transfer
  // has ended.
  if (colon == std::string_view::npos) return;  // the blank line closing the block
  headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
}

// For "HTTP/1.1 404 Not Found" the first space is at 8 and the text starts at 9. "HTTP/2 404" has
// no reason phrase and gives "404"; without any status line the number itself is used.
std::string ResponseHead::status_text(long status) const {
  std::size_t sp = status_line.find(' ');
  if (sp != std::string::npos && sp + 1 < status_line.size()) return status_line.substr(sp + 1);
  return std::to_string(status);
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  static_cast<ResponseHead*>(user)->add_line(std::string_view(data, size * count));
  // curl takes any other count as a write error and ends the transfer, so the full size is
  // returned even for lines add_line() ignores.
  return size * count;
}

Error curl_error(const std::string& what, CURLcode code, const char* errbuf, const ResponseHead* head) {
  // The error buffer holds the more specific text, but curl may leave it empty; the general text
  // for the code then stands in.
  std::string detail(trim(errbuf && errbuf[0] ? std::string_view(errbuf) : curl_easy_strerror(code)));
  // curl words these differently by phase; keep one recognisable term for each.
  if (code == CURLE_PARTIAL_FILE) detail = "truncated response: " + detail;
  if (code == CURLE_OPERATION_TIMEDOUT) detail = "timed out: " + detail;
  // Without a Location header the refused scheme was in the request's own address, and the general
  // text below applies.
  if (code == CURLE_UNSUPPORTED_PROTOCOL && head) {
    // A redirect to a protocol other than https was refused: say where it pointed.
    if (const std::string* target = find_header(head->headers, "Location"))
      return make_error(ErrorKind::invalid, what + ": refused redirect to " + *target + " (only https is followed)");
  }
  Error e = make_error(kind_of(code), what + ": " + detail);
  // These codes set no_answer. A certificate failure or a truncated body does not, because there a
  // server did respond.
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
      e.no_answer = true;
      break;
    default:
      break;
  }
  return e;
}

Error http_status_error(const std::string& what, long status, const ResponseHead& head) {
  return http_status_error(what, status, head.status_text(status));
}

namespace {
int on_transfer_info(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& w = *static_cast<IdleWatch*>(user);
  const auto now = std::chrono::steady_clock::now();
  // Compared with != rather than >, so counters that start again from 0 after a redirect also
  // count as movement.
  if (down != w.down || up != w.up) {
    w.down = down;
    w.up = up;
    w.last = now;
    return 0;
  }
  // With a limit of 20 s and the last movement at second 5, the first call at or after second 25
  // ends the transfer. Before any byte has moved, time runs from configure(), so connecting counts
  // too.
  if (std::chrono::duration<double>(now - w.last).count() < w.limit_seconds) return 0;
  w.expired = true;
  return 1;  // ends the transfer (CURLE_ABORTED_BY_CALLBACK)
}
}  // namespace

CURLcode configure(CURL* e, const std::string& url, const EffectiveLimits& limits, const std::string& ca,
                   char* errbuf, IdleWatch& idle) {
  CURLcode c = CURLE_OK;
  // The first failing option stops the later ones from being set, and its code is what configure()
  // returns.
  auto set = [&](CURLoption opt, auto value) {
    if (c == CURLE_OK) c = curl_easy_setopt(e, opt, value);
  };
  set(CURLOPT_ERRORBUFFER, errbuf);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never downgrades: what was asked over TLS must not arrive in the clear.
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca.empty()) {
    set(CURLOPT_CAINFO, ca.c_str());
    // Only the configured CAs: without this the build's default folder is trusted too.
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_TIMEOUT_MS, to_ms(limits.request_timeout_seconds));
  set(CURLOPT_CONNECTTIMEOUT_MS, to_ms(limits.connect_timeout_seconds));
  idle.limit_seconds = limits.idle_timeout_seconds;
  // Restarts the clock here, so time between creating the IdleWatch and configuring the transfer
  // is not counted as idle.
  idle.last = std::chrono::steady_clock::now();
  // curl calls the progress function only with NOPROGRESS off. With no idle limit it is not
  // installed, so limit_seconds is never compared while it is 0.
  if (limits.idle_timeout_seconds > 0) {
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &on_transfer_info);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&idle));
  }
  // Lets curl refuse an announced length by itself; an answer that announces none has to be caught
  // by exceeds_bound() as its chunks arrive.
  if (limits.max_body_bytes > 0) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
  set(CURLOPT_USERAGENT, "shadeview");
  return c;
}

bool append_headers(curl_slist*& list, const Headers& headers) {
  for (const Header& h : headers) {
    // A plain "X:" would tell curl to leave the header out, hence the semicolon form for an empty
    // value.
    std::string line = h.name + (h.value.empty() ? ";" : ": " + h.value);  // "X;" sends "X:"
    // A failed append leaves the old list intact. `list` is changed only on success, so the caller
    // still owns, and can free, everything added before the failure.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
  }
  return true;
}

// -1 stands for both a failed query and a length the server did not announce, matching what
// exceeds_bound() expects.
std::int64_t content_length(CURL* e) {
  curl_off_t cl = -1;
  if (curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) != CURLE_OK) return -1;
  return cl;
}

long response_code(CURL* e) {
  // Stays 0 while no response has come in.
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool exceeds_bound(const EffectiveLimits& limits, CURL* e, std::int64_t received, std::size_t more) {
  // The announced length is asked for only once the bound is set.
  return limits.max_body_bytes > 0 && exceeds_bound(limits, received, more, content_length(e));
}

}  // namespace detail
}  // namespace sv::net
