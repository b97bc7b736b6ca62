/*
 * Reads whole regular files into memory and replaces files so that a reader sees either the old
 * content or the new. A replacement is written to a uniquely named temporary file in the target's
 * folder, synced, renamed over the target and made to last by syncing the folder; the guarantee
 * rests on that order. Failed system calls become errors that carry the path, with a missing path
 * kept apart as not_found. Only the counter behind the temporary names is shared between calls.
 */
#include "engine/assets/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace sv {
namespace {

Error io_error(std::string_view action, const std::filesystem::path& file, int err) {
  ErrorKind kind = err == ENOENT ? ErrorKind::not_found : ErrorKind::io;
  return make_error(kind, std::string(action) + " " + file.string() + ": " + std::strerror(err));
}

// Closes on scope exit so early returns cannot leak descriptors.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Gives up ownership, so the destructor does not close the number again; by then another thread
  // could hold it for a different file.
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

template <class Out>
Result<Out> read_whole(const std::filesystem::path& file) {
  // O_NONBLOCK: a FIFO (or a device) planted where a data file belongs must not stall the
  // app in open(); only regular files are read, and for them the flag changes nothing.
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return io_error("cannot open", file, errno);
  struct stat st {};
  // Asks the open descriptor, not the path, so the file examined is the file read.
  if (::fstat(f.fd, &st) != 0) return io_error("cannot stat", file, errno);
  if (S_ISDIR(st.st_mode)) return make_error(ErrorKind::io, "cannot read " + file.string() + ": is a folder");
  if (!S_ISREG(st.st_mode)) return make_error(ErrorKind::io, "cannot read " + file.string() + ": not a regular file");
  Out out;
  // The size is only a hint for memory: the loop reads until the end, even if the file has grown
  // since. An empty file gives an empty result.
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  while (true) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error("cannot read", file, errno);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& file) {
  return read_whole<std::vector<std::uint8_t>>(file);
}

Result<std::string> read_file_text(const std::filesystem::path& file) { return read_whole<std::string>(file); }

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& for_message) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes. Of 100000 bytes, if the first call takes 65536, the
    // next starts there with the remaining 34464.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error("cannot write", for_message, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> ensure_directory(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error(ErrorKind::io, "cannot create folder " + folder.string() + ": " + ec.message());
  if (!std::filesystem::is_directory(folder, ec))
    return make_error(ErrorKind::io, "cannot create folder " + folder.string() + ": not a folder");
  return {};
}

Result<void> fsync_directory(const std::filesystem::path& folder) {
  Fd f{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (f.fd < 0) return io_error("cannot open folder", folder, errno);
  // EINVAL comes from file systems that cannot sync a folder and counts as success.
  if (::fsync(f.fd) != 0 && errno != EINVAL) return io_error("cannot sync folder", folder, errno);
  return {};
}

std::filesystem::path unique_temp_path(const std::filesystem::path& folder, std::string_view prefix) {
  // The process number separates running programs and the atomic counter separates threads and
  // calls, as in ".part.4711.0". is_stale_temp() reads the number back, so the format must stay in
  // step. Only a name is made; callers create the file with O_EXCL.
  static std::atomic<unsigned long> counter{0};
  std::string name(prefix);
  name += '.';
  name += std::to_string(static_cast<long>(::getpid()));
  name += '.';
  name += std::to_string(counter.fetch_add(1));
  return folder / name;
}

Result<void> write_file_atomic(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  std::filesystem::path folder = file.parent_path();
  // A bare name such as "a.txt" has no parent path; it belongs to the current folder.
  if (folder.empty()) folder = ".";
  if (auto ok = ensure_directory(folder); !ok) return ok.error();
  std::string prefix = ".";  // not "." + string: GCC 12 warns falsely (-Wrestrict) on that form
  prefix += file.filename().string();
  prefix += ".tmp";
  // In the target's own folder, because rename cannot cross file systems.
  std::filesystem::path temp = unique_temp_path(folder, prefix);
  Fd f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
  if (f.fd < 0) return io_error("cannot create", temp, errno);
  auto fail = [&](Error e) -> Result<void> {
    if (f.fd >= 0) ::close(f.release());
    ::unlink(temp.c_str());
    return e;
  };
  if (auto ok = write_all(f.fd, bytes, temp); !ok) return fail(ok.error());
  if (::fsync(f.fd) != 0) return fail(io_error("cannot sync", temp, errno));
  // Released before the result is known, so fail() does not close the descriptor twice.
  if (::close(f.release()) != 0) return fail(io_error("cannot close", temp, errno));
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail(io_error("cannot replace", file, errno));
  // The new content is already in place here; an error means that the folder's sync failed.
  return fsync_directory(folder);
}

Result<void> write_file_atomic(const std::filesystem::path& file, std::string_view text) {
  return write_file_atomic(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace sv
