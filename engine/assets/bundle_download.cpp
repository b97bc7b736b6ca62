// The download's stream: see Incoming in bundle_manager_impl.h.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/assets/bundle_manager_impl.h"
#include "engine/assets/files.h"

namespace sv::bundle_manager_parts {

namespace fs = std::filesystem;

Incoming::Incoming(int fd, fs::path file, std::size_t size) : buffered_(size > 0), fd_(fd), file_(std::move(file)) {
  // Reserved, not sized: the room is not written over before the bytes come, and the
  // network thread appends within it (no reallocation below the reserved size).
  if (buffered_) {
    bytes_.reserve(size);
    base_ = bytes_.data();
  }
}

Incoming::~Incoming() {
  stop_.store(true, std::memory_order_relaxed);
  hashing_.drain();
  writing_.drain();
  if (fd_ >= 0) ::close(fd_);
}

void Incoming::add(std::string_view chunk) {
  if (!buffered_) {
    write(chunk);
    hash_.update(chunk);
    bytes_.append(chunk);
    return;
  }
  if (chunk.size() > bytes_.capacity() - received_) {
    // The transfer's bound is the size, so this cannot happen; were it to, the bytes are
    // not the bundle.
    overflow_.store(true, std::memory_order_relaxed);
    return;
  }
  bytes_.append(chunk);
  received_ += chunk.size();
  if (received_ - handed_ >= kStep) hand_over();
}

std::future<Result<Fetched>> Incoming::finish(Then then) {
  std::future<Result<Fetched>> out = done_.get_future();
  if (!buffered_) {
    done_.set_value(then(result(), std::move(bytes_)));
    return out;
  }
  then_ = std::move(then);  // the queues' locks publish it to their work
  hand_over();
  hashing_.post([this] { part_done(); });
  writing_.post([this] {
    close_file();
    part_done();
  });
  return out;
}

void Incoming::hand_over() {
  const std::size_t from = handed_, to = received_;
  if (from == to) return;
  handed_ = to;
  hashing_.post([this, from, to] {
    if (!stop_.load(std::memory_order_relaxed)) hash_.update(std::string_view(base_ + from, to - from));
  });
  writing_.post([this, from, to] {
    if (!stop_.load(std::memory_order_relaxed)) write(std::string_view(base_ + from, to - from));
  });
}

void Incoming::write(std::string_view chunk) {
  if (write_error_) return;
  auto ok = write_all(fd_, {reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()}, file_);
  if (!ok) write_error_ = ok.error();
}

void Incoming::close_file() {
  if (fd_ < 0) return;
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && !write_error_)
    write_error_ = make_error(ErrorKind::io, "cannot close " + file_.string() + ": " + std::strerror(errno));
}

Result<std::string> Incoming::result() {
  close_file();
  if (write_error_) return *write_error_;
  if (overflow_.load(std::memory_order_relaxed))
    return make_error(ErrorKind::invalid, file_.string() + ": the download grew past its size");
  return content_hash(hash_.finish());
}

// acq_rel makes the first part's work (the hash, the file's state) visible to the second.
void Incoming::part_done() {
  if (parts_left_.fetch_sub(1, std::memory_order_acq_rel) != 1 || stop_.load(std::memory_order_relaxed)) return;
  try {
    done_.set_value(then_(result(), std::move(bytes_)));
  } catch (...) {
    done_.set_exception(std::current_exception());
  }
  then_ = nullptr;
}

}  // namespace sv::bundle_manager_parts
