// The handles of the two main-thread clients; the transfers run on the hub (hub.cpp).
#include "engine/net/http.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "engine/net/hub.h"

namespace sv::net {

using detail::Hub;
using detail::Transfer;

// The handle side of the two clients. The static starters fill a Request, and make_transfer()
// turns it into a shared Transfer and submits it to the Hub, whose network thread runs it. The
// handle and the hub share that Transfer, so dropping a handle must go through cancel(), as the
// destructor and move assignment do. Callbacks run only from Hub::deliver(), reached here through
// poll().
HttpHandle::HttpHandle(std::shared_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}

HttpHandle::~HttpHandle() { cancel(); }

HttpHandle& HttpHandle::operator=(HttpHandle&& other) noexcept {
  if (this != &other) {
    // The transfer held so far is stopped first; overwriting the pointer alone would leave it
    // running with its callbacks still set.
    cancel();
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

void HttpHandle::cancel() {
  if (!transfer_) return;
  // The hub needs telling only while the transfer can still run. The callbacks are dropped below
  // in either case, so their captures die on this thread.
  if (!transfer_->completed && !transfer_->cancelled.load()) Hub::get().cancel(*transfer_);
  transfer_->callbacks.reset();
  transfer_.reset();
}

bool HttpHandle::active() const { return transfer_ && !transfer_->cancelled.load() && !transfer_->completed; }

void HttpHandle::poll() {
  if (transfer_) {
    std::shared_ptr<detail::Transfer> keep = transfer_;  // a callback may reset the handle
    Hub::get().deliver(keep);
  }
}

namespace {

std::shared_ptr<Transfer> make_transfer(Request request, Transfer::Callbacks callbacks, bool streaming) {
  auto t = std::make_shared<Transfer>();
  t->what = request.method + " " + request.url;
  t->ca = detail::effective_ca(request.options.ca_bundle);
  t->limits = detail::effective_limits(request.options, !request.save_to.empty());
  t->streaming = streaming;
  t->callbacks = std::make_shared<Transfer::Callbacks>(std::move(callbacks));
  // Moved only now, because the lines above still read the method, URL, options and save_to.
  t->request = std::move(request);
  const Request& r = t->request;
  // The first failing check sets the refusal, and the file is opened last, so a refused URL or
  // header never empties an existing save_to file. A refusal is submitted too, so its completion
  // comes from a poll and not from inside the starting call.
  if (detail::global_init() != CURLE_OK)
    t->refused = make_error(ErrorKind::network, t->what + ": curl_global_init failed");
  else if (auto bad = detail::check_request(t->what, r.method, r.url, r.body, r.headers))
    t->refused = std::move(*bad);
  else if (!r.save_to.empty()) {
    // O_NOFOLLOW: the file is the caller's temporary, never a link planted in its place.
    t->file = ::open(r.save_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (t->file < 0)
      t->refused = make_error(ErrorKind::io, t->what + ": cannot create " + r.save_to.string() + ": " +
                                                 std::strerror(errno));
  }
  Hub::get().submit(t);
  return t;
}

}  // namespace

HttpStream HttpStream::get(std::string url, Callbacks callbacks, HttpOptions options) {
  Request r;
  r.url = std::move(url);
  r.options = std::move(options);
  // Read before on_data is moved from below.
  const bool streaming = static_cast<bool>(callbacks.on_data);
  return HttpStream(make_transfer(
      std::move(r),
      {std::move(callbacks.on_progress), std::move(callbacks.on_data), std::move(callbacks.on_complete)},
      streaming));
}

HttpRequest HttpRequest::send(Request request, CompletionFn on_complete, ProgressFn on_progress) {
  return HttpRequest(make_transfer(std::move(request), {std::move(on_progress), {}, std::move(on_complete)}, false));
}

HttpRequest HttpRequest::get(std::string url, CompletionFn on_complete, Headers headers, HttpOptions options) {
  Request r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.options = std::move(options);
  return send(std::move(r), std::move(on_complete));
}

HttpRequest HttpRequest::post_json(std::string url, std::string json, CompletionFn on_complete, Headers headers,
                                   HttpOptions options) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(json);
  r.headers = std::move(headers);
  // Looks in r.headers because the parameter has already been moved from.
  if (!find_header(r.headers, "Content-Type")) r.headers.push_back({"Content-Type", "application/json"});
  r.options = std::move(options);
  return send(std::move(r), std::move(on_complete));
}

}  // namespace sv::net
