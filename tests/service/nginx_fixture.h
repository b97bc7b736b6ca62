// A real nginx serving a data service folder for a test, configured from the production
// service/nginx.conf: the host-specific lines (user, pid, logs, listen, certificate, root)
// are rewritten to a private work folder and a loopback port, every location rule is kept.
// Runs as a child process in the foreground; works without root.
//
//   sv::test::NginxServer nginx;
//   auto started = nginx.start({root, tls_files, work_dir});
//   ... https_get(nginx.base_url() + "v7/", tls_files.ca_cert) ...
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/shadeview-service/local_ca.h"
#include "engine/core/result.h"

namespace sv::test {

// The nginx executable: on PATH, else in the usual sbin folders; empty when there is none.
inline std::string find_nginx() {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream s(path);
    for (std::string d; std::getline(s, d, ':');)
      if (!d.empty()) dirs.push_back(d);
  }
  for (const char* d : {"/usr/sbin", "/usr/local/sbin", "/sbin"}) dirs.push_back(d);
  for (const auto& d : dirs) {
    std::string candidate = d + "/nginx";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

struct NginxSettings {
  std::filesystem::path root;      // served folder
  service::TlsFiles tls;           // server certificate and key
  std::filesystem::path work_dir;  // config, pid, logs and temp files; must exist
  int port = 0;                    // set by NginxServer::start
};

// Rewrites the production config for a test (comments dropped). Fails when a line the rewrite depends on is
// missing, so the production file cannot drift away from what the test exercises.
inline Result<std::string> nginx_config_for_test(const std::string& production, const NginxSettings& s) {
  const std::string work = s.work_dir.string();
  std::istringstream in(production);
  std::ostringstream out;
  int pid = 0, error_log = 0, listen = 0, cert = 0, key = 0, root = 0, http = 0;
  for (std::string line; std::getline(in, line);) {
    std::string code = line.substr(0, line.find('#'));
    std::istringstream words(code);
    std::vector<std::string> w;
    for (std::string t; words >> t;) w.push_back(t);
    if (w.empty()) continue;  // comments and blank lines
    line = code;
    std::string indent = line.substr(0, line.find_first_not_of(" \t"));
    const std::string& d = w[0];
    if (d == "user") {
      // Workers of a root master drop to that user; the temp folders are private to us.
      if (::geteuid() == 0) out << indent << "user root;\n";
    } else if (d == "daemon" || d == "master_process") {
      // The command line sets them.
    } else if (d == "worker_processes") {
      out << indent << "worker_processes 2;\n";
    } else if (d == "pid") {
      ++pid;
      out << indent << "pid " << work << "/nginx.pid;\n";
    } else if (d == "error_log") {
      ++error_log;
      out << indent << "error_log " << work << "/error.log info;\n";
    } else if (d == "access_log") {
      out << indent << "access_log " << work << "/access.log;\n";
    } else if (d == "listen") {
      if (listen++ == 0) {
        std::string flags;  // "ssl http2" of "listen 443 ssl http2;"
        for (size_t i = 2; i < w.size(); ++i) flags += " " + w[i];
        while (!flags.empty() && (flags.back() == ';' || flags.back() == ' ')) flags.pop_back();
        out << indent << "listen 127.0.0.1:" << s.port << flags << ";\n";
      }
      // Further listen lines (IPv6, other ports) are dropped.
    } else if (d == "ssl_certificate") {
      ++cert;
      out << indent << "ssl_certificate " << s.tls.server_cert.string() << ";\n";
    } else if (d == "ssl_certificate_key") {
      ++key;
      out << indent << "ssl_certificate_key " << s.tls.server_key.string() << ";\n";
    } else if (d == "alias" && w.size() == 2 && w[1].find("/web/") != std::string::npos) {
      // The web app's folder: "alias /srv/shadeview/web/$1;" -> the work folder's web/.
      out << indent << "alias " << work << "/web/" << w[1].substr(w[1].find("/web/") + 5) << "\n";
    } else if (d == "root") {
      ++root;
      out << indent << "root " << s.root.string() << ";\n";
    } else if (d == "http" && code.find('{') != std::string::npos) {
      ++http;
      out << line << "\n";
      for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        out << indent << "    " << t << "_temp_path " << work << "/" << t << "_temp;\n";
    } else {
      out << line << "\n";
    }
  }
  std::string missing;
  auto need = [&](int count, const char* what) {
    if (count == 0) missing += std::string(missing.empty() ? "" : ", ") + what;
  };
  need(pid, "pid");
  need(error_log, "error_log");
  need(listen, "listen");
  need(cert, "ssl_certificate");
  need(key, "ssl_certificate_key");
  need(root, "root");
  need(http, "http {");
  if (!missing.empty())
    return make_error(ErrorKind::invalid, "nginx config has no line for: " + missing);
  if (root > 1)
    return make_error(ErrorKind::invalid, "nginx config has several root lines; the test rewrites only one");
  return out.str();
}

class NginxServer {
 public:
  struct Options {
    std::filesystem::path root;
    service::TlsFiles tls;
    std::filesystem::path work_dir;
#ifdef SV_SOURCE_DIR
    std::filesystem::path config = SV_SOURCE_DIR "/service/nginx.conf";
#else
    std::filesystem::path config;
#endif
  };

  NginxServer() = default;
  ~NginxServer() { stop(); }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Starts nginx and waits until it accepts connections. The port is picked free just
  // before; if another process takes it in between, start tries again with another.
  Result<void> start(const Options& options) {
    stop();
    nginx_ = find_nginx();
    if (nginx_.empty()) return make_error(ErrorKind::not_found, "nginx is not installed");
    std::ifstream in(options.config);
    if (!in) return make_error(ErrorKind::not_found, "cannot read " + options.config.string());
    std::stringstream production;
    production << in.rdbuf();
    work_ = options.work_dir;
    std::string last_log;
    for (int attempt = 0; attempt < 5; ++attempt) {
      NginxSettings settings{options.root, options.tls, work_, free_port()};
      if (settings.port == 0) return make_error(ErrorKind::network, "no free loopback port for nginx");
      auto config = nginx_config_for_test(production.str(), settings);
      if (!config) return config.error();
      const std::filesystem::path conf = work_ / "nginx.conf";
      std::ofstream(conf) << *config;
      std::error_code ec;
      std::filesystem::remove(work_ / "error.log", ec);

      auto spawned = spawn(conf);
      if (!spawned) return spawned;
      port_ = settings.port;
      auto ready = wait_ready();
      if (ready) return {};
      last_log = error_log();
      stop();
      if (last_log.find("Address already in use") == std::string::npos) return ready.error();
    }
    return make_error(ErrorKind::network, "nginx found no free port; last log:\n" + last_log);
  }

  // Fast shutdown, then waits for the master (which waits for its workers).
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    port_ = 0;
  }

  int port() const { return port_; }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string error_log() const {
    std::ifstream in(work_ / "error.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  static int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(fd);
    return port;
  }

  static bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  // fork + exec rather than posix_spawn: the child asks to be sent SIGTERM when the test
  // process dies, so a crashed test leaves no nginx behind.
  Result<void> spawn(const std::filesystem::path& conf) {
    const std::string prefix = work_.string() + "/";
    const std::string conf_s = conf.string();
    const std::string log = work_.string() + "/error.log";
    const std::string out = work_.string() + "/nginx.out";
    std::vector<std::string> args = {nginx_, "-p", prefix, "-c", conf_s, "-e", log, "-g", "daemon off;"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return make_error(ErrorKind::io, std::string("cannot fork for nginx: ") + std::strerror(errno));
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::execv(nginx_.c_str(), argv.data());
      ::_exit(127);
    }
    pid_ = pid;
    return {};
  }

  Result<void> wait_ready() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return make_error(ErrorKind::io, "nginx exited at start:\n" + error_log());
      }
      if (accepts(port_)) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return make_error(ErrorKind::network, "nginx did not accept connections within 15 s:\n" + error_log());
  }

  std::string nginx_;
  std::filesystem::path work_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace sv::test
