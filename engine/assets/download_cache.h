// The versioned download cache: downloaded files kept under the data folder, keyed by the
// address they came from and their content hash ("sha256-" + hex, as the manifest lists).
//
// Layout: <root>/<key>/<hash>, where <key> is the first 32 hex digits of the SHA-256 of the
// address text (addresses are compared exactly, query and all), plus <root>/<key>/address
// holding the address for people reading the folder. A copy exists only after its bytes
// were checked against its hash, so the test is a single stat: is_cached costs about a
// microsecond and needs no index that could go stale.
//
// Storing goes through a temporary ".part" file in the same folder: write, fsync, check the
// SHA-256, rename into place, fsync the folder. A mismatch or any failure leaves neither an
// entry nor a temporary file. After a new version of an address is stored, the older
// versions of that address are deleted: the manifest only ever asks for its current hash,
// and keeping every version of every bundle would grow the cache without bound. A caller
// that must try the new bytes before the old ones may go (the bundle manager reads a bundle
// before it replaces the copy that works) stages the file first and commits it afterwards.
//
// A caller that fetches many bundles in a row need not pay two syncs per copy: a copy whose
// hash was taken while it was written is staged with stage_checked() and committed with
// Durability::batched (renamed into place, nothing synced, the older versions kept); one
// sync() later makes all of them last, and only then does drop_older_versions() remove what
// they replace. Until that sync a power cut may leave such a copy short or empty under its
// hash name, so whoever reads an entry hashes its bytes again before use (the bundle manager
// does, every time) and removes one that fails; the version it replaced is still there
// until the sync, so the cut never costs the last whole copy either. A crash or a kill of
// the process loses nothing the kernel already has: a name only ever holds checked bytes.
//
// The methods may be called from several threads (the download client reports on its own).
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace sv {

class DownloadCache {
 public:
  explicit DownloadCache(std::filesystem::path root);
  const std::filesystem::path& root() const { return root_; }

  // Whether a checked copy of `address` with exactly `hash` is present. A malformed hash is
  // never cached.
  bool is_cached(std::string_view address, std::string_view hash) const;
  // Where that copy is (or would be); invalid for a malformed hash.
  Result<std::filesystem::path> path_for(std::string_view address, std::string_view hash) const;

  // Stores `bytes` as `address` at `hash`; hash_mismatch (nothing written) when the bytes'
  // SHA-256 differs. Returns the stored copy's path.
  Result<std::filesystem::path> store(std::string_view address, std::string_view hash,
                                      std::span<const std::uint8_t> bytes);
  // Takes a downloaded file (moved, or copied when on another file system) and stores it
  // like store(). The file is gone from `file` afterwards, whatever the outcome.
  Result<std::filesystem::path> store_file(std::string_view address, std::string_view hash,
                                           const std::filesystem::path& file);
  // A fresh temporary file name inside the cache for a download of `address`, so that
  // store_file() only has to rename it. The folder is created; the file is not.
  Result<std::filesystem::path> temp_path_for(std::string_view address);

  // store_file() in two steps. stage_file() moves the file into the cache as a temporary,
  // syncs it and checks its hash (hash_mismatch removes it); the older versions stay.
  // commit_staged() renames it into place and then drops the older versions;
  // discard_staged() removes it and leaves the cache as it was.
  Result<std::filesystem::path> stage_file(std::string_view address, std::string_view hash,
                                           const std::filesystem::path& file);
  // `now`: the copy and its folder are synced and the older versions dropped before the
  // call returns. `batched`: renamed into place only; see sync() and drop_older_versions().
  enum class Durability { now, batched };
  Result<std::filesystem::path> commit_staged(std::string_view address, std::string_view hash,
                                              const std::filesystem::path& staged,
                                              Durability durability = Durability::now);
  // stage_file() for a temporary file of this cache (temp_path_for) whose bytes were hashed
  // as they were written (`actual`): neither synced nor read again. A mismatch removes it.
  Result<std::filesystem::path> stage_checked(std::string_view address, std::string_view hash,
                                              const std::filesystem::path& temp, std::string_view actual);
  // Makes every copy committed before the call last (the file system's own sync: one wait
  // for all of them, rather than two per copy).
  Result<void> sync() const;
  // Removes the versions of `address` other than `keep` (after a sync that made it last).
  void drop_older_versions(std::string_view address, std::string_view keep);
  static void discard_staged(const std::filesystem::path& staged);

  // Re-hashes the stored copy; a copy that no longer matches is removed (hash_mismatch).
  Result<void> verify(std::string_view address, std::string_view hash);
  // The hashes stored for an address (at most one after store()), sorted.
  std::vector<std::string> versions(std::string_view address) const;
  Result<void> remove(std::string_view address);  // every version of the address
  void remove_version(std::string_view address, std::string_view hash);

  // A small text kept beside an address's versions (the bundle manager keeps the last
  // manifest it fetched, for a start without the service). Written atomically.
  Result<void> store_note(std::string_view address, std::string_view name, std::string_view text);
  Result<std::string> read_note(std::string_view address, std::string_view name) const;
  Result<void> clear();                           // the whole cache
  // Removes the entries of every address not in `keep`: what no catalogue item can reach
  // any more (an old service address, a product taken out). Temporary files of downloads
  // in flight stay. Returns how many entry folders were removed.
  std::size_t prune(const std::vector<std::string>& keep);
  // Deletes ".part" files left by downloads that a crash or a kill interrupted: those of a
  // process that no longer runs, and any older than a day. The temporary files of a
  // running instance (this one or another on the same data folder) are left alone.
  // Returns how many were removed.
  std::size_t remove_temp_files();

  std::filesystem::path folder_for(std::string_view address) const;  // <root>/<key>

 private:
  Result<std::filesystem::path> commit(std::string_view address, std::string_view hash,
                                       const std::filesystem::path& temp, Durability durability = Durability::now);
  void drop_other_versions(const std::filesystem::path& folder, std::string_view keep);

  std::filesystem::path root_;
};

// The cache of the current data folder: data_folder() / "download-cache".
DownloadCache download_cache();

}  // namespace sv
