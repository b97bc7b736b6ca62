/*
 * Keeps downloaded bytes under a root folder, with one subfolder per address and one file per
 * content hash. Whether the bytes come from memory or from a file on disk, they end in commit,
 * which renames a checked temporary file to its hash; that rename is the moment the copy exists.
 * The object holds only the root path, so the folder is the shared state, and is_cached and
 * versions answer by looking at the disk. In batched use the order is stage, commit, sync, then
 * drop the older versions. The later functions clear leftovers: temporary files of ended processes
 * and folders of addresses no longer wanted.
 */
#include "engine/assets/download_cache.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "engine/assets/data_folder.h"
#include "engine/assets/files.h"
#include "engine/assets/sha256.h"

#ifdef __EMSCRIPTEN__
// Does nothing when the page has not set Module.svStore.
EM_JS(void, sv_store_data_folder, (), { if (Module.svStore) Module.svStore(); });
#endif

namespace sv {
namespace {

// A content hash starts with "sha256-", so versions() and drop_other_versions() pass over names
// with this prefix.
constexpr std::string_view kTempPrefix = ".part";
constexpr std::string_view kAddressFile = "address";

// A missing path becomes not_found, so callers can tell absence from a disk failure. The error
// number is a parameter because later calls may overwrite errno.
Error errno_error(std::string_view action, const std::filesystem::path& p, int err) {
  return make_error(err == ENOENT ? ErrorKind::not_found : ErrorKind::io,
                    std::string(action) + " " + p.string() + ": " + std::strerror(err));
}

// Call only with a hash that is_content_hash has refused: the message is taken from the parser's
// error, which a well-formed hash would not have.
Error bad_hash(std::string_view address, std::string_view hash) {
  auto parsed = parse_content_hash(hash);
  return make_error(ErrorKind::invalid, "cache entry for " + std::string(address) + ": " + parsed.error().message);
}

// Looks at the file name only; stage_file and stage_checked test the folder separately.
bool is_temp(const std::filesystem::path& p) { return p.filename().string().starts_with(kTempPrefix); }

Result<void> sync_file(const std::filesystem::path& p) {
  // fsync acts on the file, not on the descriptor that wrote it, so a read-only descriptor is
  // enough to flush bytes written earlier through another one.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error("cannot open", p, errno);
  int rc = ::fsync(fd);
  // Saved before close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  if (rc != 0) return errno_error("cannot sync", p, err);
  return {};
}

// Copies `from` into a new file `to` (O_EXCL), for moves across file systems.
Result<void> copy_into(const std::filesystem::path& from, const std::filesystem::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno_error("cannot open", from, errno);
  // An existing file is refused rather than overwritten. After a later error the half-written
  // target stays here; stage_file unlinks it.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return errno_error("cannot create", to, err);
  }
  Result<void> result;
  std::uint8_t buf[64 * 1024];
  while (true) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = errno_error("cannot read", from, errno);
      break;
    }
    if (n == 0) break;
    if (auto ok = write_all(out, std::span(buf, static_cast<std::size_t>(n)), to); !ok) {
      result = ok.error();
      break;
    }
  }
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts, but it does not
  // replace an earlier error.
  if (::close(out) != 0 && result) result = errno_error("cannot close", to, errno);
  return result;
}

}  // namespace

DownloadCache::DownloadCache(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path DownloadCache::folder_for(std::string_view address) const {
  // Keeps 32 of the 64 hex digits, which is 128 bits, so a clash between two addresses is
  // practically impossible. prune() recognises entry folders by this length, so both must change
  // together.
  return root_ / to_hex(sha256(address)).substr(0, 32);
}

bool DownloadCache::is_cached(std::string_view address, std::string_view hash) const {
  // Refused before it becomes part of a path, so text such as "../x" never reaches stat.
  if (!is_content_hash(hash)) return false;
  std::filesystem::path p = folder_for(address);
  p /= hash;
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::filesystem::path> DownloadCache::path_for(std::string_view address, std::string_view hash) const {
  if (!is_content_hash(hash)) return bad_hash(address, hash);
  return folder_for(address) / std::string(hash);
}

Result<std::filesystem::path> DownloadCache::temp_path_for(std::string_view address) {
  std::filesystem::path folder = folder_for(address);
  // open() does not create folders, so the entry folder must exist before the caller creates the
  // file.
  if (auto ok = ensure_directory(folder); !ok) return ok.error();
  return unique_temp_path(folder, kTempPrefix);
}

Result<std::filesystem::path> DownloadCache::store(std::string_view address, std::string_view hash,
                                                   std::span<const std::uint8_t> bytes) {
  if (!is_content_hash(hash)) return bad_hash(address, hash);
  // Hashing first means a bad download never touches the disk.
  std::string actual = content_hash(bytes);
  if (actual != hash)
    return make_error(ErrorKind::hash_mismatch, "download of " + std::string(address) + " has hash " + actual +
                                                    ", expected " + std::string(hash));
  auto temp = temp_path_for(address);
  if (!temp) return temp.error();
  int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno_error("cannot create", *temp, errno);
  Result<void> written = write_all(fd, bytes, *temp);
  // Synced before commit renames it: otherwise a power cut could leave the hash name on a file
  // whose bytes never reached the disk.
  if (written && ::fsync(fd) != 0) written = errno_error("cannot sync", *temp, errno);
  if (::close(fd) != 0 && written) written = errno_error("cannot close", *temp, errno);
  if (!written) {
    ::unlink(temp->c_str());
    return written.error();
  }
  return commit(address, hash, *temp);
}

Result<std::filesystem::path> DownloadCache::store_file(std::string_view address, std::string_view hash,
                                                        const std::filesystem::path& file) {
  auto staged = stage_file(address, hash, file);
  if (!staged) return staged.error();
  // Uses the default Durability::now, so the older versions go only after the new file has passed
  // its hash check and its folder is synced.
  return commit(address, hash, *staged);
}

Result<std::filesystem::path> DownloadCache::commit_staged(std::string_view address, std::string_view hash,
                                                           const std::filesystem::path& staged,
                                                           Durability durability) {
  if (!is_content_hash(hash)) {
    // A refused commit gives up the staged file too, so no temporary is left behind.
    discard_staged(staged);
    return bad_hash(address, hash);
  }
  return commit(address, hash, staged, durability);
}

Result<std::filesystem::path> DownloadCache::stage_checked(std::string_view address, std::string_view hash,
                                                           const std::filesystem::path& temp, std::string_view actual) {
  std::error_code ec;
  // commit() stores into the temporary file's own folder, so a file from elsewhere would end up
  // outside the entry. equivalent() compares the folders on disk, not their spelling, and returns
  // false when one is missing, which counts as not ours.
  const bool ours = is_temp(temp) && std::filesystem::equivalent(temp.parent_path(), folder_for(address), ec);
  if (!is_content_hash(hash) || !ours) {
    ::unlink(temp.c_str());
    if (!ours)
      return make_error(ErrorKind::invalid, "cache entry for " + std::string(address) + ": " + temp.string() +
                                                " is not a temporary file of the cache");
    return bad_hash(address, hash);
  }
  if (actual != hash) {
    ::unlink(temp.c_str());
    return make_error(ErrorKind::hash_mismatch, "download of " + std::string(address) + " has hash " +
                                                    std::string(actual) + ", expected " + std::string(hash));
  }
  return temp;
}

Result<void> DownloadCache::sync() const {
#ifdef __EMSCRIPTEN__
  // The browser's storage: the page writes the changed files back to IndexedDB (the page
  // sets Module.svStore once the folder is mounted), from its own thread.
#ifdef __EMSCRIPTEN_PTHREADS__
  emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_V, &sv_store_data_folder);
#else
  sv_store_data_folder();
#endif
  return {};
#endif
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};  // nothing stored, nothing to make last
    return errno_error("cannot open", root_, errno);
  }
  // Flushes the whole file system that holds root_, so the wait also covers data other programs
  // have written there.
  int rc = ::syncfs(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return errno_error("cannot sync", root_, err);
  return {};
}

void DownloadCache::drop_older_versions(std::string_view address, std::string_view keep) {
  // No stored name would equal a malformed keep, and every version would be deleted; so nothing is
  // done instead.
  if (!is_content_hash(keep)) return;
  drop_other_versions(folder_for(address), keep);
}

void DownloadCache::discard_staged(const std::filesystem::path& staged) { ::unlink(staged.c_str()); }

Result<std::filesystem::path> DownloadCache::stage_file(std::string_view address, std::string_view hash,
                                                        const std::filesystem::path& file) {
  // Called on the failure paths as well, because store_file() promises that the source is gone
  // whatever the outcome.
  auto discard_source = [&] { ::unlink(file.c_str()); };
  if (!is_content_hash(hash)) {
    discard_source();
    return bad_hash(address, hash);
  }
  std::filesystem::path folder = folder_for(address);
  std::filesystem::path temp;
  std::error_code ec;
  // A file already in this entry's folder under a temporary name is used where it lies, so
  // commit's rename is its only move.
  if (is_temp(file) && std::filesystem::equivalent(file.parent_path(), folder, ec)) {
    temp = file;  // downloaded straight into the cache via temp_path_for
  } else {
    auto t = temp_path_for(address);
    if (!t) {
      discard_source();
      return t.error();
    }
    temp = *t;
    if (::rename(file.c_str(), temp.c_str()) != 0) {
      int err = errno;
      // rename cannot cross file systems and reports EXDEV when asked to; only that error leads to
      // a copy, any other ends the call.
      if (err != EXDEV) {
        discard_source();
        return errno_error("cannot move download", file, err);
      }
      auto copied = copy_into(file, temp);
      discard_source();
      if (!copied) {
        ::unlink(temp.c_str());
        return copied.error();
      }
    }
  }
  auto fail = [&](Error e) -> Result<std::filesystem::path> {
    ::unlink(temp.c_str());
    return e;
  };
  // copy_into does not sync, and the downloader may not have either, so the bytes are flushed here
  // before commit can give them the hash name.
  if (auto ok = sync_file(temp); !ok) return fail(ok.error());
  // Read back after the move, so damage done while copying between file systems is caught too.
  auto actual = content_hash_of_file(temp);
  if (!actual) return fail(actual.error());
  if (*actual != hash)
    return fail(make_error(ErrorKind::hash_mismatch, "download of " + std::string(address) + " has hash " + *actual +
                                                         ", expected " + std::string(hash)));
  return temp;
}

Result<std::filesystem::path> DownloadCache::commit(std::string_view address, std::string_view hash,
                                                    const std::filesystem::path& temp, Durability durability) {
  // The target lies beside the temporary file, so the rename stays on one file system and replaces
  // an existing copy in a single step.
  std::filesystem::path folder = temp.parent_path();
  std::filesystem::path target = folder / std::string(hash);
  // Something that is not a file where the copy goes (a damaged cache) gives way to it.
  if (struct stat st {}; ::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // lstat does not follow links, so a symbolic link also lands here, and remove_all deletes the
    // link, not what it points to. A failure is ignored because the rename below will report it.
    std::error_code ec;
    std::filesystem::remove_all(target, ec);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return errno_error("cannot store", target, err);
  }
  const bool now = durability == Durability::now;
  // Syncing the folder makes the rename itself last. It has to come before the older versions are
  // dropped, or a power cut could lose both the new name and the old copy.
  if (now)
    if (auto ok = fsync_directory(folder); !ok) return ok.error();
  std::filesystem::path address_file = folder / std::string(kAddressFile);
  std::error_code ec;
  if (!std::filesystem::exists(address_file, ec)) {
    // Informative only, so a plain write: a failure or a torn file does not make the entry
    // less valid, and the fsyncs of an atomic write would double the cost of a new entry.
    std::ofstream(address_file, std::ios::binary) << address << "\n";
  }
  // A batched copy may not last a power cut until the caller's sync: the version it
  // replaces stays until then.
  if (now) drop_other_versions(folder, hash);
  return target;
}

// Deletes only names that are content hashes, so the address file, notes and ".part" files stay.
// With versions A and B stored and B as keep, only A goes. A file that cannot be removed stays
// without an error.
void DownloadCache::drop_other_versions(const std::filesystem::path& folder, std::string_view keep) {
  // Collected first: removing entries while reading a folder may skip or repeat entries.
  std::vector<std::filesystem::path> old;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name != keep && is_content_hash(name)) old.push_back(it->path());
  }
  for (const auto& p : old) std::filesystem::remove(p, ec);
}

Result<void> DownloadCache::verify(std::string_view address, std::string_view hash) {
  auto p = path_for(address, hash);
  if (!p) return p.error();
  auto actual = content_hash_of_file(*p);
  // A copy that cannot be read is left in place; only a completed hash that differs leads to
  // removal.
  if (!actual) return actual.error();
  if (*actual != hash) {
    std::error_code ec;
    std::filesystem::remove(*p, ec);
    return make_error(ErrorKind::hash_mismatch, "cached copy of " + std::string(address) + " has hash " + *actual +
                                                    ", expected " + std::string(hash) + "; removed it");
  }
  return {};
}

std::vector<std::string> DownloadCache::versions(std::string_view address) const {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing folder sets ec and skips the loop, so an unknown address gives an empty list, not an
  // error.
  for (auto it = std::filesystem::directory_iterator(folder_for(address), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_content_hash(name)) out.push_back(std::move(name));
  }
  std::sort(out.begin(), out.end());
  return out;
}

Result<void> DownloadCache::remove(std::string_view address) {
  std::filesystem::path folder = folder_for(address);
  std::error_code ec;
  // remove_all does not treat a missing folder as an error, so removing an unknown address
  // succeeds. Notes and temporary files go with the versions.
  std::filesystem::remove_all(folder, ec);
  if (ec) return make_error(ErrorKind::io, "cannot remove " + folder.string() + ": " + ec.message());
  return {};
}

void DownloadCache::remove_version(std::string_view address, std::string_view hash) {
  // Without this check a name such as "address", or a path with "..", could be deleted in place of
  // a version.
  if (!is_content_hash(hash)) return;
  std::error_code ec;
  std::filesystem::remove(folder_for(address) / std::string(hash), ec);
}

Result<void> DownloadCache::store_note(std::string_view address, std::string_view name, std::string_view text) {
  std::filesystem::path folder = folder_for(address);
  // The prefix keeps a note from looking like a version, so it survives when older versions are
  // dropped. is_note_temp() relies on it too.
  std::string file = "note-";
  file += name;
  return write_file_atomic(folder / file, text);
}

Result<std::string> DownloadCache::read_note(std::string_view address, std::string_view name) const {
  std::string file = "note-";
  file += name;
  return read_file_text(folder_for(address) / file);
}

Result<void> DownloadCache::clear() {
  std::error_code ec;
  // The root folder goes as well; the next temp_path_for() or store_note() creates it again.
  std::filesystem::remove_all(root_, ec);
  if (ec) return make_error(ErrorKind::io, "cannot remove " + root_.string() + ": " + ec.message());
  return {};
}

namespace {

// A note's atomic write goes through "." + its name + ".tmp.<pid>.<n>" (write_file_atomic);
// a kill during it leaves that file behind.
constexpr std::string_view kNoteTemp = ".tmp.";
bool is_note_temp(const std::filesystem::path& p) {
  const std::string name = p.filename().string();
  // ".note-menu.tmp.4711.3" matches; the finished "note-menu" has no leading dot and does not.
  return name.starts_with(".note-") && name.find(kNoteTemp) != std::string::npos;
}

// ".part.<pid>.<n>" and ".note-<name>.tmp.<pid>.<n>" (unique_temp_path) name the process
// that writes them.
bool is_stale_temp(const std::filesystem::path& p) {
  std::error_code ec;
  auto written = std::filesystem::last_write_time(p, ec);
  // The file may have been renamed or removed since it was listed; without a time it is kept.
  if (ec) return false;
  const auto age = std::filesystem::file_time_type::clock::now() - written;
  // Age is tested before the process: process numbers are reused, and an unrelated process with
  // the old number could otherwise keep the file for good.
  if (age > std::chrono::hours(24)) return true;
  const std::string name = p.filename().string();
  // Finds the dot before the process number. In ".part.4711.3" that is index 5; in
  // ".note-menu.tmp.4711.3" the marker starts at 10 and its last dot is at 14. strtol then reads
  // 4711 and stops at the next dot.
  const std::size_t at = is_note_temp(p) ? name.find(kNoteTemp) + kNoteTemp.size() - 1
                                         : name.find('.', kTempPrefix.size());
  if (at == std::string::npos) return age > std::chrono::hours(1);
  long pid = 0;
  const char* first = name.c_str() + at + 1;
  char* end = nullptr;
  errno = 0;
  pid = std::strtol(first, &end, 10);
  // kill() takes zero and negative numbers as process groups, so these, like a name without a
  // number, are judged by age alone: stale after one hour.
  if (end == first || errno != 0 || pid <= 0) return age > std::chrono::hours(1);
  if (pid == static_cast<long>(::getpid())) return false;  // in flight in this process
  // Signal 0 delivers nothing and only tests whether the process exists. ESRCH means it is gone;
  // EPERM means it runs under another user, so the file stays.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::size_t DownloadCache::remove_temp_files() {
  std::vector<std::filesystem::path> temps;
  std::error_code ec;
  for (auto dir = std::filesystem::directory_iterator(root_, ec); !ec && dir != std::filesystem::directory_iterator();
       dir.increment(ec)) {
    // Kept apart from ec, which the outer loop tests: an entry folder that cannot be read is
    // skipped and the scan goes on.
    std::error_code inner;
    if (!dir->is_directory(inner)) continue;
    for (auto f = std::filesystem::directory_iterator(dir->path(), inner);
         !inner && f != std::filesystem::directory_iterator(); f.increment(inner)) {
      if ((is_temp(f->path()) || is_note_temp(f->path())) && is_stale_temp(f->path())) temps.push_back(f->path());
    }
  }
  std::size_t removed = 0;
  for (const auto& p : temps) {
    std::error_code rm;
    // remove returns false for a file that is already gone, so only files deleted by this call are
    // counted.
    if (std::filesystem::remove(p, rm)) ++removed;
  }
  return removed;
}

// An empty keep removes every entry folder. Notes go with their folder, so an address that has
// only a note must be listed too.
std::size_t DownloadCache::prune(const std::vector<std::string>& keep) {
  std::vector<std::string> kept;
  for (const auto& address : keep) kept.push_back(folder_for(address).filename().string());
  // binary_search below needs the names in order.
  std::sort(kept.begin(), kept.end());
  // Collected first: removing entries while reading a folder may skip or repeat entries.
  std::vector<std::filesystem::path> unused;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(root_, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only entry folders: 32 hex digits, as folder_for names them.
    const bool key = name.size() == 32 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
    std::error_code inner;
    if (key && it->is_directory(inner) && !std::binary_search(kept.begin(), kept.end(), name))
      unused.push_back(it->path());
  }
  std::size_t removed = 0;
  for (const auto& folder : unused) {
    std::vector<std::filesystem::path> files;
    for (auto f = std::filesystem::directory_iterator(folder, ec); !ec && f != std::filesystem::directory_iterator();
         f.increment(ec))
      if (!is_temp(f->path())) files.push_back(f->path());
    // Files go one by one, with ".part" files passed over, because remove_all on the folder would
    // take a running download with it.
    for (const auto& f : files) std::filesystem::remove_all(f, ec);
    if (std::filesystem::remove(folder, ec)) ++removed;  // fails while a download still writes there
  }
  // The result is ignored: a folder that reappears after a power cut can be removed by a later
  // prune.
  if (!unused.empty()) (void)fsync_directory(root_);
  return removed;
}

// Reads the setting on each call, so a changed data folder applies to caches made afterwards;
// existing objects keep their root.
DownloadCache download_cache() { return DownloadCache(data_folder() / "download-cache"); }

}  // namespace sv
