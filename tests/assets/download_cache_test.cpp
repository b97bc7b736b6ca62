/*
 * Checks an on-disk store of downloaded bundles, where an entry counts as cached only under the
 * right address and the right content hash. Bytes or a temporary file go in through a direct
 * store, or through staging followed by a commit or a discard; the tests then look at what is
 * cached, which versions remain and which files are on disk. Later tests cover the sweep of
 * leftovers, pruning by address and the SHA-256 helpers that the keys rest on. Each fixture test
 * gets its own folder, while the default-cache test changes a process-wide setting and puts it
 * back.
 */
#include "engine/assets/download_cache.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "engine/assets/data_folder.h"
#include "engine/assets/files.h"
#include "engine/assets/sha256.h"
#include "tests/support/temp_dir.h"

namespace sv {
namespace {

// The span borrows the characters, so the string must outlive the call that receives it.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
// Gives the form the cache takes as a key: "sha256-" followed by 64 lowercase hex digits.
std::string hash_of(std::string_view s) { return content_hash(sha256(s)); }

// Serves purely as a key. The tests supply the bytes themselves, so nothing has to answer at this
// address.
const std::string kUrl = "https://127.0.0.1:8443/v7/data/awnings/Android/arm";

class Cache : public ::testing::Test {
 protected:
  // Must stay declared before cache_, whose initialiser uses it. The cache root is a subfolder,
  // which leaves room in dir_ for files that lie outside the cache.
  test::TempDir dir_;
  DownloadCache cache_{dir_ / "cache"};
  // Only entries and their address notes: no ".part" file may survive any operation.
  void expect_no_temp() {
    for (const auto& f : test::files_below(cache_.root()))
      EXPECT_EQ(f.find(".part"), std::string::npos) << "temporary file left: " << f;
  }
};

TEST_F(Cache, StoreThenCached) {
  const std::string v1 = "bundle bytes v1";
  EXPECT_FALSE(cache_.is_cached(kUrl, hash_of(v1)));
  auto stored = cache_.store(kUrl, hash_of(v1), bytes_of(v1));
  // Has to be an ASSERT: the lines below dereference the result, which holds a path only on
  // success.
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  EXPECT_TRUE(cache_.is_cached(kUrl, hash_of(v1)));
  EXPECT_EQ(*stored, *cache_.path_for(kUrl, hash_of(v1)));
  EXPECT_EQ(*read_file_text(*stored), v1);
  // The address is written beside the entry as plain text with a closing newline, so a folder can
  // be traced back to its address.
  EXPECT_EQ(*read_file_text(cache_.folder_for(kUrl) / "address"), kUrl + "\n");
  // Keyed by address and hash: the same bytes under another address, or another hash, are not cached.
  EXPECT_FALSE(cache_.is_cached(kUrl + "2", hash_of(v1)));
  EXPECT_FALSE(cache_.is_cached(kUrl, hash_of("other")));
  EXPECT_TRUE(cache_.verify(kUrl, hash_of(v1)).ok());
  expect_no_temp();
}

TEST_F(Cache, MismatchIsRefusedAndNotCached) {
  // The first 14 of the 16 bytes of "truncated bundle", as a download cut short would leave them.
  const std::string got = "truncated bund";
  const std::string want = hash_of("truncated bundle");
  auto r = cache_.store(kUrl, want, bytes_of(got));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::hash_mismatch);
  // The message must name both the address and the expected hash, so that a failure can be traced
  // to one download.
  EXPECT_NE(r.error().message.find(kUrl), std::string::npos);
  EXPECT_NE(r.error().message.find(want), std::string::npos);
  EXPECT_FALSE(cache_.is_cached(kUrl, want));
  // Checked apart from is_cached, since this would also show the refused bytes kept under some
  // other hash.
  EXPECT_TRUE(cache_.versions(kUrl).empty());
  expect_no_temp();
}

TEST_F(Cache, StoreFileFromOutsideAndFromTempPath) {
  const std::string body = "downloaded body";
  // Lies in dir_, beside the cache root and not below it, so the file has to be brought in from
  // elsewhere.
  auto outside = dir_ / "download.tmp";
  test::write_text(outside, body);
  ASSERT_TRUE(cache_.store_file(kUrl, hash_of(body), outside).ok());
  EXPECT_TRUE(cache_.is_cached(kUrl, hash_of(body)));
  // store_file takes the source over: after success the caller's file is gone.
  EXPECT_FALSE(std::filesystem::exists(outside));

  // Here the cache itself chooses the path. The longer address makes this a separate entry, so it
  // does not replace the one stored above.
  auto temp = cache_.temp_path_for(kUrl + "/b");
  ASSERT_TRUE(temp.ok());
  test::write_text(*temp, "b body");
  auto stored = cache_.store_file(kUrl + "/b", hash_of("b body"), *temp);
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  EXPECT_EQ(*read_file_text(*stored), "b body");
  expect_no_temp();
}

TEST_F(Cache, StoreFileMismatchRemovesEverything) {
  auto temp = cache_.temp_path_for(kUrl);
  ASSERT_TRUE(temp.ok());
  test::write_text(*temp, "corrupted");
  auto r = cache_.store_file(kUrl, hash_of("expected"), *temp);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::hash_mismatch);
  EXPECT_FALSE(cache_.is_cached(kUrl, hash_of("expected")));
  // The source is used up on failure as well as on success, so a caller can't try again with the
  // same file.
  EXPECT_FALSE(std::filesystem::exists(*temp));

  auto outside = dir_ / "dl";
  test::write_text(outside, "corrupted");
  EXPECT_EQ(cache_.store_file(kUrl, hash_of("expected"), outside).error().kind, ErrorKind::hash_mismatch);
  EXPECT_FALSE(std::filesystem::exists(outside));
  // A source that does not exist is reported as not_found, which keeps a download that never
  // arrived apart from one that arrived corrupted.
  EXPECT_EQ(cache_.store_file(kUrl, hash_of("x"), dir_ / "never-written").error().kind, ErrorKind::not_found);
  EXPECT_TRUE(cache_.versions(kUrl).empty());
  expect_no_temp();
}

TEST_F(Cache, NewVersionReplacesOlder) {
  ASSERT_TRUE(cache_.store(kUrl, hash_of("v1"), bytes_of("v1")).ok());
  ASSERT_TRUE(cache_.store(kUrl, hash_of("v2"), bytes_of("v2")).ok());
  EXPECT_TRUE(cache_.is_cached(kUrl, hash_of("v2")));
  EXPECT_FALSE(cache_.is_cached(kUrl, hash_of("v1")));
  // A plain store keeps one version per address: after v1 and then v2 the list is exactly the hash
  // of v2.
  EXPECT_EQ(cache_.versions(kUrl), std::vector<std::string>{hash_of("v2")});
  // A failed update leaves the current version alone.
  EXPECT_FALSE(cache_.store(kUrl, hash_of("v3"), bytes_of("v3 broken")).ok());
  EXPECT_TRUE(cache_.is_cached(kUrl, hash_of("v2")));
}

TEST_F(Cache, MalformedHashIsNeverCached) {
  // Each value breaks the form in its own way: empty, no digits, letters that are not lowercase
  // hex, a path that climbs out, and 63 digits plus a slash. The last has the right length of 64
  // after the prefix, so a length check alone would let it through.
  for (std::string bad : {std::string(""), std::string("sha256-"), std::string("sha256-") + std::string(64, 'G'),
                          std::string("../../etc/passwd"), std::string("sha256-") + std::string(63, 'a') + "/"}) {
    EXPECT_FALSE(cache_.is_cached(kUrl, bad)) << bad;
    EXPECT_EQ(cache_.path_for(kUrl, bad).error().kind, ErrorKind::invalid) << bad;
    EXPECT_EQ(cache_.store(kUrl, bad, bytes_of("x")).error().kind, ErrorKind::invalid) << bad;
  }
  // The hash is checked before any folder is made, so even the refused store leaves no cache root
  // behind.
  EXPECT_FALSE(std::filesystem::exists(cache_.root()));
}

TEST_F(Cache, CorruptedCopyFailsVerifyAndIsRemoved) {
  auto stored = cache_.store(kUrl, hash_of("good"), bytes_of("good"));
  ASSERT_TRUE(stored.ok());
  // Overwrites the entry behind the cache's back, as a damaged disk might. Only reading the bytes
  // again can reveal it.
  test::write_text(*stored, "rotten");
  auto r = cache_.verify(kUrl, hash_of("good"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::hash_mismatch);
  // verify does more than report: it drops the damaged entry, so the next lookup misses and the
  // bundle can be fetched again.
  EXPECT_FALSE(cache_.is_cached(kUrl, hash_of("good")));
}

// A pid that no process has: a child that has already been reaped.
long dead_pid() {
  pid_t child = ::fork();
  // _exit ends the child at once, without running the exit handlers or flushing the output buffers
  // it copied from the test process.
  if (child == 0) ::_exit(0);
  // The status is not looked at; the wait is what matters. Until it is reaped, an ended child
  // still holds its pid and would look like an existing process.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(Cache, OnlyTemporaryFilesOfEndedRunsAreSwept) {
  const auto folder = cache_.folder_for(kUrl);
  // The folder is made by hand because the leftovers are planted before anything is stored under
  // this address.
  ASSERT_TRUE(ensure_directory(folder).ok());
  // Builds a name with the owner's pid in the middle, such as ".part.1234.0" for pid 1234. That
  // pid is how the sweep can tell whether the owner still runs.
  auto temp_of = [&](long pid) { return folder / (".part." + std::to_string(pid) + ".0"); };
  const auto crashed = temp_of(dead_pid());
  const auto other_instance = temp_of(::getppid());  // a process that still runs
  const auto own = *cache_.temp_path_for(kUrl);      // this run's download in flight
  for (const auto& f : {crashed, other_instance, own}) test::write_text(f, "half");
  // A stored note's atomic write that a kill cut short, and one still being written.
  const auto crashed_note = folder / (".note-manifest.tmp." + std::to_string(dead_pid()) + ".3");
  // The parent of the test process stands for another running instance, whose unfinished note must
  // survive.
  const auto running_note = folder / (".note-manifest.tmp." + std::to_string(::getppid()) + ".3");
  for (const auto& f : {crashed_note, running_note}) test::write_text(f, "{\"half");
  const auto ancient_file = folder / ".part.abandoned";
  test::write_text(ancient_file, "half");
  // This name holds no pid to look up, so the file is given an age of 48 hours to mark it as
  // abandoned.
  std::filesystem::last_write_time(ancient_file,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  ASSERT_TRUE(cache_.store(kUrl, hash_of("keep"), bytes_of("keep")).ok());

  // The three are crashed, crashed_note and ancient_file. The files of the parent process, this
  // run's own download and the finished entry stay.
  EXPECT_EQ(cache_.remove_temp_files(), 3u);
  EXPECT_FALSE(std::filesystem::exists(crashed));
  EXPECT_FALSE(std::filesystem::exists(crashed_note));
  EXPECT_TRUE(std::filesystem::exists(running_note));
  EXPECT_FALSE(std::filesystem::exists(ancient_file));
  EXPECT_TRUE(std::filesystem::exists(other_instance)) << "another instance's download was removed";
  EXPECT_TRUE(std::filesystem::exists(own));
  EXPECT_TRUE(cache_.is_cached(kUrl, hash_of("keep")));
}

TEST_F(Cache, RemoveAndClear) {
  ASSERT_TRUE(cache_.store(kUrl, hash_of("keep"), bytes_of("keep")).ok());
  ASSERT_TRUE(cache_.remove(kUrl).ok());
  EXPECT_FALSE(cache_.is_cached(kUrl, hash_of("keep")));
  // Stored again so that clear has something to delete; it also shows that an address can be used
  // again after remove.
  ASSERT_TRUE(cache_.store(kUrl, hash_of("keep"), bytes_of("keep")).ok());
  ASSERT_TRUE(cache_.clear().ok());
  // clear deletes the root folder itself and not just what is in it.
  EXPECT_FALSE(std::filesystem::exists(cache_.root()));
}

TEST_F(Cache, StagedFileKeepsTheOlderVersionUntilCommitted) {
  ASSERT_TRUE(cache_.store(kUrl, hash_of("v1"), bytes_of("v1")).ok());
  // Discard has to come first. It leaves v1 in place, so the second round starts from the same
  // state; after a commit v1 would be gone and the check that it is still cached would fail.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "discarded");
    auto temp = cache_.temp_path_for(kUrl);
    test::write_text(*temp, "v2");
    auto staged = cache_.stage_file(kUrl, hash_of("v2"), *temp);
    ASSERT_TRUE(staged.ok()) << staged.error().message;
    EXPECT_TRUE(cache_.is_cached(kUrl, hash_of("v1")));
    // Staging checks the bytes but does not publish them: until the commit, lookups see v1 only.
    EXPECT_FALSE(cache_.is_cached(kUrl, hash_of("v2")));
    if (commit) {
      ASSERT_TRUE(cache_.commit_staged(kUrl, hash_of("v2"), *staged).ok());
      EXPECT_EQ(cache_.versions(kUrl), std::vector<std::string>{hash_of("v2")});
    } else {
      DownloadCache::discard_staged(*staged);
      EXPECT_EQ(cache_.versions(kUrl), std::vector<std::string>{hash_of("v1")});
    }
    expect_no_temp();
  }
  // A staged file with the wrong bytes is refused and leaves nothing.
  auto temp = cache_.temp_path_for(kUrl);
  test::write_text(*temp, "not v3");
  // The hash is checked at staging, so wrong bytes never reach the commit.
  EXPECT_EQ(cache_.stage_file(kUrl, hash_of("v3"), *temp).error().kind, ErrorKind::hash_mismatch);
  expect_no_temp();
}

// The batched path: a copy hashed as it was written is staged without being read again,
// goes in place beside the version it replaces, and that version goes only when asked to
// after a sync.
TEST_F(Cache, ABatchedCopyKeepsTheOlderVersionUntilItsSyncIsDone) {
  ASSERT_TRUE(cache_.store(kUrl, hash_of("v1"), bytes_of("v1")).ok());
  auto temp = cache_.temp_path_for(kUrl);
  test::write_text(*temp, "v2");
  // The last argument is the hash the caller worked out while writing the file; it is compared
  // with the expected one in the second argument.
  auto staged = cache_.stage_checked(kUrl, hash_of("v2"), *temp, hash_of("v2"));
  ASSERT_TRUE(staged.ok()) << staged.error().message;
  // With batched durability the commit puts v2 in place but leaves v1 there, unlike the default
  // commit, which replaces it.
  auto stored = cache_.commit_staged(kUrl, hash_of("v2"), *staged, DownloadCache::Durability::batched);
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  EXPECT_TRUE(cache_.is_cached(kUrl, hash_of("v2")));
  std::vector<std::string> both{hash_of("v1"), hash_of("v2")};
  // Which of the two hashes sorts first can't be seen from "v1" and "v2", so the expected list is
  // sorted to match the order versions returns.
  std::sort(both.begin(), both.end());
  EXPECT_EQ(cache_.versions(kUrl), both);
  // The sync must come before the drop. Were v1 deleted first, a crash could leave neither version
  // whole on disk.
  ASSERT_TRUE(cache_.sync().ok());
  // The hash passed here is the one to keep; the other versions of the address go.
  cache_.drop_older_versions(kUrl, hash_of("v2"));
  EXPECT_EQ(cache_.versions(kUrl), std::vector<std::string>{hash_of("v2")});
  EXPECT_EQ(*read_file_text(*stored), "v2");
  expect_no_temp();
}

TEST_F(Cache, StageCheckedRefusesAMismatchAndFilesFromElsewhere) {
  struct Case {
    const char* what;
    bool in_cache;
    std::string actual;
    ErrorKind kind;
  };
  // Each case breaks one condition. The first file is in the right place with the wrong hash; the
  // second has the matching hash, so only its place can get it refused.
  for (const Case& c : {Case{"hash differs", true, hash_of("other"), ErrorKind::hash_mismatch},
                        Case{"not a temporary of the cache", false, hash_of("v1"), ErrorKind::invalid}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::path temp;
    if (c.in_cache) {
      temp = *cache_.temp_path_for(kUrl);
    } else {
      // The name starts with ".part" on purpose: looking like a temporary file is not enough, it
      // has to lie in the cache.
      temp = dir_ / ".part-outside";
    }
    // The bytes really are "v1" in both cases, so the mismatch in the first comes from the hash
    // passed in and not from reading the file again.
    test::write_text(temp, "v1");
    auto staged = cache_.stage_checked(kUrl, hash_of("v1"), temp, c.actual);
    ASSERT_FALSE(staged.ok());
    EXPECT_EQ(staged.error().kind, c.kind);
    EXPECT_FALSE(std::filesystem::exists(temp));  // removed either way
    EXPECT_TRUE(cache_.versions(kUrl).empty());
  }
  expect_no_temp();
}

// Creating the cache object makes no folder, so sync meets a missing root here and must count that
// as success.
TEST_F(Cache, SyncOfACacheNotYetMadeIsNothingToDo) { EXPECT_TRUE(cache_.sync().ok()); }

TEST(CacheDefault, LivesInTheDataFolder) {
  test::TempDir dir;
  set_data_folder(dir.path());
  EXPECT_EQ(download_cache().root(), dir / "download-cache");
  // The data folder is shared by the whole process. Left set, it would point later tests at this
  // test's temporary folder.
  set_data_folder({});
}

TEST(Sha256, KnownVectorsAndFile) {
  EXPECT_EQ(content_hash(sha256(std::string_view(""))),
            "sha256-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(sha256(std::string_view("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  test::TempDir dir;
  std::string big(200000, 'x');  // spans several read blocks
  test::write_text(dir / "f", big);
  EXPECT_EQ(*content_hash_of_file(dir / "f"), content_hash(sha256(big)));
  // Feeding "a" and then "bc" must give the digest of "abc": the result may not depend on how the
  // input is cut up.
  Sha256 h;
  h.update(std::string_view("a"));
  h.update(std::string_view("bc"));
  EXPECT_EQ(h.finish(), sha256(std::string_view("abc")));
  EXPECT_EQ(content_hash_of_file(dir / "none").error().kind, ErrorKind::not_found);
  // parse_content_hash undoes content_hash and gives back the raw digest.
  EXPECT_EQ(*parse_content_hash(content_hash(sha256(std::string_view("abc")))), sha256(std::string_view("abc")));
}

}  // namespace
}  // namespace sv

namespace sv {
namespace {

TEST_F(Cache, PruneKeepsTheListedAddressesAndRemovesTheRest) {
  const std::string kept = "https://svc:443/v7/data/a/Android/kept";
  const std::string gone = "https://svc:1/v7/data/a/Android/kept";  // same bundle, another port
  const std::string noted = "https://svc:443/v7/data/a/Android/Android";
  ASSERT_TRUE(cache_.store(kept, hash_of("k"), bytes_of("k")));
  ASSERT_TRUE(cache_.store(gone, hash_of("k"), bytes_of("k")));
  // A note without any bundle still makes an entry, which prune must keep when its address is
  // listed and count when it is not.
  ASSERT_TRUE(cache_.store_note(noted, "manifest", "{}"));
  // A download in flight under an address nobody keeps, and a folder that is no entry.
  auto part = cache_.temp_path_for("https://svc:443/v7/data/z/Android/new");
  ASSERT_TRUE(part);
  test::write_text(*part, "partial");
  test::write_text(cache_.root() / "README" / "note.txt", "not the cache's");

  // Only the port differs between `gone` and `kept`, so this also shows that the whole address is
  // the key. The README folder is neither removed nor counted.
  EXPECT_EQ(cache_.prune({kept, noted}), 1u);  // `gone`; the folder with the download stays
  EXPECT_TRUE(cache_.is_cached(kept, hash_of("k")));
  EXPECT_FALSE(cache_.is_cached(gone, hash_of("k")));
  EXPECT_FALSE(std::filesystem::exists(cache_.folder_for(gone)));
  EXPECT_TRUE(cache_.read_note(noted, "manifest"));
  EXPECT_TRUE(std::filesystem::exists(*part));
  EXPECT_TRUE(std::filesystem::exists(cache_.root() / "README" / "note.txt"));

  // The two are `kept` and `noted`, since `gone` went in the first call.
  EXPECT_EQ(cache_.prune({}), 2u);  // nothing kept: every entry but the download's folder
  EXPECT_FALSE(cache_.is_cached(kept, hash_of("k")));
  EXPECT_TRUE(std::filesystem::exists(*part));
}

}  // namespace
}  // namespace sv
