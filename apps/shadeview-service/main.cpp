// shadeview-service: serves a data service folder over HTTPS until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/shadeview-service/data_service.h"

namespace {

void usage(FILE* out) {
  // default_tls_dir returns a temporary path that lives until the end of this call, so its c_str
  // stays valid while fprintf reads it.
  std::fprintf(out,
               "usage: shadeview-service [--root DIR] [--host ADDR] [--port N] [--tls-dir DIR]\n"
               "                         [--threads N] [--log] [--site DIR]\n"
               "  --root DIR     folder holding v7/ (default: %s)\n"
               "  --host ADDR    address to listen on (default: 127.0.0.1)\n"
               "  --port N       port, 0 for any free one (default: 0)\n"
               "  --tls-dir DIR  local CA and server certificate (default: %s)\n"
               "  --threads N    connection threads (default: chosen from the machine)\n"
               "  --log          one line per request on stderr\n"
               "  --site DIR     the web app's files, served at / beside the data\n",
               SV_DEFAULT_ROOT, sv::service::default_tls_dir().c_str());
}

// The whole text must be a decimal number: "80x" stops at the "x" and fails, and so does an empty
// text. A number too large for long is clamped by strtol and then fails the range test. On
// failure, out keeps its value.
bool parse_int(const char* text, int min, int max, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < min || v > max) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sv::service::Options options;
  options.root = SV_DEFAULT_ROOT;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option that needs a value but stands last matches none of the branches below and ends up
    // in the final else, reported as incomplete.
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else if (arg == "--log") {
      options.log_requests = true;
    } else if (arg == "--site" && has_value) {
      options.site = argv[++i];
    } else if (arg == "--root" && has_value) {
      options.root = argv[++i];
    } else if (arg == "--host" && has_value) {
      options.host = argv[++i];
    } else if (arg == "--tls-dir" && has_value) {
      options.tls_dir = argv[++i];
    } else if (arg == "--port" && has_value) {
      // ++i steps over the value, so argv[i] in the message is the text that was refused.
      if (!parse_int(argv[++i], 0, 65535, options.port)) {
        std::fprintf(stderr, "shadeview-service: --port wants 0..65535, got \"%s\"\n", argv[i]);
        return 2;
      }
    } else if (arg == "--threads" && has_value) {
      if (!parse_int(argv[++i], 1, 4096, options.threads)) {
        std::fprintf(stderr, "shadeview-service: --threads wants 1..4096, got \"%s\"\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "shadeview-service: unknown or incomplete option \"%s\"\n", arg.c_str());
      usage(stderr);
      return 2;
    }
  }

  // Blocked before any thread starts, so every thread inherits the mask and the signals
  // arrive only at sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // A blocked signal stays pending instead of being lost: a SIGTERM that arrives during start is
  // picked up by sigwait afterwards.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  sv::service::DataService service(options);
  if (auto started = service.start(); !started) {
    std::fprintf(stderr, "shadeview-service: %s\n", started.error().message.c_str());
    // Exit status 1 means the service could not start; 2 is kept for mistakes on the command line.
    return 1;
  }
  std::printf("shadeview-service: serving %s\n", service.root().c_str());
  std::printf("base URL: %s\n", service.base_url().c_str());
  // The format puts no slash before "v7/", so base_url has to end in one.
  std::printf("version query: %sv7/\n", service.base_url().c_str());
  std::printf("CA file: %s\n", service.ca_file().c_str());
  if (!options.site.empty()) std::printf("web app: %s\n", service.base_url().c_str());
  // Output to a pipe or file is buffered in full, and main now blocks in sigwait; without the
  // flush, a program waiting for the base URL would not see it.
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop_signals, &sig);
  std::printf("shadeview-service: %s, stopping\n", sig == SIGINT ? "SIGINT" : "SIGTERM");
  service.stop();
  return 0;
}
