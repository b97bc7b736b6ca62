/*
 * Shares a file by writing a JSON record beside it and then handing the file over. In the browser
 * the page's script offers it to the share sheet or downloads it; elsewhere a configured command
 * is started without waiting for it. The process id of each started command is kept in `running`
 * until share_file() or wait_share_command() collects it. Exit statuses collected early move to
 * `finished`, where a later wait finds them.
 */
#include "engine/platform/share.h"

#include <fcntl.h>
#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#else
#include <spawn.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

// POSIX leaves this declaration to the program. It is passed on so that the command inherits the
// app's environment.
extern char** environ;

#ifdef __EMSCRIPTEN__
// The browser has no share command: the page's own share sheet (the Web Share API) takes
// the picture and its configuration record (when there is one) where the browser offers it
// for files, else both are downloaded. Called on the page's thread (the interface's), where the files are.
EM_JS(void, sv_browser_share, (const char* file, const char* subject, const char* text, const char* record), {
  var path = UTF8ToString(file), rec = UTF8ToString(record);
  var name = function (p) { return p.substring(p.lastIndexOf('/') + 1); };
  var files = [new File([FS.readFile(path)], name(path), { type: path.endsWith('.png') ? 'image/png' : 'application/octet-stream' })];
  if (rec) files.push(new File([FS.readFile(rec)], name(rec), { type: 'application/json' }));
  var download = function () {
    files.forEach(function (f) {
      var a = document.createElement('a');
      a.href = URL.createObjectURL(f);
      a.download = f.name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      // The download may still be reading the object URL after click() returns, so it is released
      // ten seconds later.
      setTimeout(function () { URL.revokeObjectURL(a.href); }, 10000);
    });
  };
  var data = { files: files, title: UTF8ToString(subject), text: UTF8ToString(text) };
  if (navigator.canShare && navigator.canShare(data))
    navigator.share(data).catch(function (e) { if (e.name !== 'AbortError') download(); });
  else
    download();
});
#endif

namespace sv {
namespace {

// A process id is in `running` or in `finished`, and leaves both once its status has been handed
// out.
struct State {
  std::optional<std::vector<std::string>> command;  // unset: read the environment
  std::set<int> running;
  std::map<int, int> finished;
};
State& state() {
  static State s;
  return s;
}

// Follows the shell's convention: a command that exits with 3 gives 3, one killed by signal 9
// gives 137.
int exit_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Collects ended commands without blocking, so they don't linger as zombies when nobody waits for
// them.
void reap_finished() {
  State& s = state();
  for (auto it = s.running.begin(); it != s.running.end();) {
    int status = 0;
    pid_t r = waitpid(*it, &status, WNOHANG);
    // waitpid returns 0 for a command still running, which then stays in the set. ECHILD means
    // there is no such child left to collect, so its status is unknown and recorded as -1.
    if (r == *it || (r < 0 && errno == ECHILD)) {
      s.finished[*it] = r == *it ? exit_status(status) : -1;
      it = s.running.erase(it);
    } else {
      ++it;
    }
  }
}

// Writes to a temporary name and renames it into place, so a reader of the final path doesn't find
// a half-written record.
Result<void> write_record(const std::string& path, const ShareRequest& req) {
  nlohmann::json j{{"file", req.file}, {"subject", req.subject}, {"text", req.text}};
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return make_error(ErrorKind::io, "share: cannot write " + tmp + ": " + std::strerror(errno));
    out << j.dump(2) << '\n';
    // Output may still sit in the stream's buffer, so flushing here brings out a write error, such
    // as a full disk, before the rename.
    if (!out.flush()) return make_error(ErrorKind::io, "share: cannot write " + tmp);
  }
  std::error_code ec;
  // The block above has ended, so the stream is closed by now. An older record at this path is
  // replaced.
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return make_error(ErrorKind::io, "share: cannot write " + path + ": " + ec.message());
  }
  return {};
}

#ifdef __EMSCRIPTEN__
void browser_share(const ShareRequest& request, const std::string& record) {
  sv_browser_share(request.file.c_str(), request.subject.c_str(), request.text.c_str(), record.c_str());
}
#else
// Starts the command and returns its process id without waiting. argv must hold at least the
// program's name.
Result<int> spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // These pointers refer to argv's own strings, which must stay unchanged until the spawn call
  // returns.
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The command must not read the app's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // Looks the program up in PATH when its name has no slash. The error comes back as the return
  // value, not in errno, hence strerror(rc) below.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return make_error(rc == ENOENT ? ErrorKind::not_found : ErrorKind::io,
                      "share: cannot start " + argv[0] + ": " + std::strerror(rc));
  return static_cast<int>(pid);
}
#endif

}  // namespace

void set_share_command(std::vector<std::string> argv) { state().command = std::move(argv); }

std::vector<std::string> share_command() {
  State& s = state();
  // A command set to an empty list still counts as set: it turns the command off even when the
  // environment names one.
  if (s.command) return *s.command;
  const char* env = std::getenv("SV_SHARE_COMMAND");
  return env ? parse_command_line(env) : std::vector<std::string>{};
}

// Splits at whitespace, with either kind of quote keeping text together: mail -s "two words"
// {file} gives four arguments. Backslashes and variables have no special meaning, and an unclosed
// quote runs to the end of the line.
std::vector<std::string> parse_command_line(std::string_view line) {
  std::vector<std::string> out;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      // Marks a word as begun even if nothing follows inside the quotes, so '' yields an empty
      // argument instead of vanishing.
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) out.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) out.push_back(std::move(word));
  return out;
}

Result<ShareOutcome> share_file(const ShareRequest& request) {
  reap_finished();
  std::error_code ec;
  // The error_code overload returns false instead of throwing when the path can't be examined.
  if (request.file.empty() || !std::filesystem::is_regular_file(request.file, ec))
    return make_error(ErrorKind::not_found, "share: no file at \"" + request.file + "\"");
  ShareOutcome outcome;
  // The suffix is added to the full name: photo.png gets photo.png.share.json.
  outcome.record_path = request.file + ".share.json";
  if (auto r = write_record(outcome.record_path, request); !r) return r.error();
#ifdef __EMSCRIPTEN__
  // What goes with the picture is its configuration record, written beside it under the same
  // name (.json), where there is one: the request's own record names a path in the page's
  // storage, which means nothing to whoever receives it. (Strings copied: the call runs
  // later, on the page's thread.)
  std::filesystem::path configuration = std::filesystem::path(request.file).replace_extension(".json");
  browser_share(request, std::filesystem::is_regular_file(configuration, ec) ? configuration.string() : std::string());
  return outcome;
#else

  std::vector<std::string> argv = share_command();
  // Without a command the share still succeeds, with the record as its result.
  if (argv.empty()) return outcome;
  bool placed = false;
  // Only an argument that is exactly {file} is replaced. In --in={file} the text stays as it is,
  // and the path is appended at the end instead.
  for (auto& a : argv)
    if (a == "{file}") {
      a = request.file;
      placed = true;
    }
  if (!placed) argv.push_back(request.file);
  auto pid = spawn(argv);
  if (!pid) return pid.error();
  outcome.pid = *pid;
  // Remembered so that the status can be collected later; wait_share_command() refuses ids it
  // doesn't find here or in `finished`.
  state().running.insert(*pid);
  return outcome;
#endif
}

// Blocks until the command ends, unless its status is already known. Each status is handed out
// once, so a second wait for the same id returns not_found.
Result<int> wait_share_command(int pid) {
  State& s = state();
  // Checked first because a process already collected by reap_finished() can't be waited for
  // again.
  if (auto it = s.finished.find(pid); it != s.finished.end()) {
    int status = it->second;
    s.finished.erase(it);
    return status;
  }
  if (!s.running.count(pid)) return make_error(ErrorKind::not_found, "share: no command with process id " + std::to_string(pid));
  int status = 0;
  pid_t r;
  // A signal arriving in the app can interrupt the wait, which is then simply resumed.
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  s.running.erase(pid);
  if (r != pid) return make_error(ErrorKind::io, std::string("share: waiting for the command failed: ") + std::strerror(errno));
  return exit_status(status);
}

}  // namespace sv
