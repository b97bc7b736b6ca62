#include "engine/platform/share.h"

#include <fcntl.h>
#include <spawn.h>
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

extern char** environ;

namespace sv {
namespace {

struct State {
  std::optional<std::vector<std::string>> command;  // unset: read the environment
  std::set<int> running;
  std::map<int, int> finished;
};
State& state() {
  static State s;
  return s;
}

int exit_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void reap_finished() {
  State& s = state();
  for (auto it = s.running.begin(); it != s.running.end();) {
    int status = 0;
    pid_t r = waitpid(*it, &status, WNOHANG);
    if (r == *it || (r < 0 && errno == ECHILD)) {
      s.finished[*it] = r == *it ? exit_status(status) : -1;
      it = s.running.erase(it);
    } else {
      ++it;
    }
  }
}

Result<void> write_record(const std::string& path, const ShareRequest& req) {
  nlohmann::json j{{"file", req.file}, {"subject", req.subject}, {"text", req.text}};
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return make_error(ErrorKind::io, "share: cannot write " + tmp + ": " + std::strerror(errno));
    out << j.dump(2) << '\n';
    if (!out.flush()) return make_error(ErrorKind::io, "share: cannot write " + tmp);
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return make_error(ErrorKind::io, "share: cannot write " + path + ": " + ec.message());
  }
  return {};
}

Result<int> spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The command must not read the app's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return make_error(rc == ENOENT ? ErrorKind::not_found : ErrorKind::io,
                      "share: cannot start " + argv[0] + ": " + std::strerror(rc));
  return static_cast<int>(pid);
}

}  // namespace

void set_share_command(std::vector<std::string> argv) { state().command = std::move(argv); }

std::vector<std::string> share_command() {
  State& s = state();
  if (s.command) return *s.command;
  const char* env = std::getenv("SV_SHARE_COMMAND");
  return env ? parse_command_line(env) : std::vector<std::string>{};
}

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
  if (request.file.empty() || !std::filesystem::is_regular_file(request.file, ec))
    return make_error(ErrorKind::not_found, "share: no file at \"" + request.file + "\"");
  ShareOutcome outcome;
  outcome.record_path = request.file + ".share.json";
  if (auto r = write_record(outcome.record_path, request); !r) return r.error();

  std::vector<std::string> argv = share_command();
  if (argv.empty()) return outcome;
  bool placed = false;
  for (auto& a : argv)
    if (a == "{file}") {
      a = request.file;
      placed = true;
    }
  if (!placed) argv.push_back(request.file);
  auto pid = spawn(argv);
  if (!pid) return pid.error();
  outcome.pid = *pid;
  state().running.insert(*pid);
  return outcome;
}

Result<int> wait_share_command(int pid) {
  State& s = state();
  if (auto it = s.finished.find(pid); it != s.finished.end()) {
    int status = it->second;
    s.finished.erase(it);
    return status;
  }
  if (!s.running.count(pid)) return make_error(ErrorKind::not_found, "share: no command with process id " + std::to_string(pid));
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  s.running.erase(pid);
  if (r != pid) return make_error(ErrorKind::io, std::string("share: waiting for the command failed: ") + std::strerror(errno));
  return exit_status(status);
}

}  // namespace sv
