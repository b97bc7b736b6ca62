// shadeview: the app.
//
//   shadeview start  [--service URL] [--ca FILE] [--data DIR]
//   shadeview run    --script FILE [same options]
//   shadeview demo   [--data DIR] [--out FILE]
//   shadeview window [same options as start]
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "apps/shadeview/commands.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: shadeview start  [--service URL] [--ca FILE] [--data DIR]\n"
               "       shadeview run    --script FILE [--service URL] [--ca FILE] [--data DIR]\n"
               "       shadeview demo   [--data DIR] [--out FILE] [--headless]\n"
               "       shadeview window [--service URL] [--ca FILE] [--data DIR]\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  std::string command = argv[1];
  sv::CommandOptions opts;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "shadeview: %s needs a value\n", a.c_str());
        return false;
      }
      out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--service") ok = value(opts.app.service);
    else if (a == "--ca") ok = value(opts.app.ca);
    else if (a == "--data") ok = value(opts.app.data);
    else if (a == "--script") ok = value(opts.script);
    else if (a == "--out") ok = value(opts.out);
    else if (a == "--headless") opts.headless = true;
    else {
      std::fprintf(stderr, "shadeview: unknown option %s\n", a.c_str());
      ok = false;
    }
    if (!ok) {
      usage();
      return 2;
    }
  }
  if (command == "start") return sv::run_start(opts);
  if (command == "run") return sv::run_script_command(opts);
  if (command == "demo") return sv::run_demo(opts);
  if (command == "window") return sv::run_window(opts);
  usage();
  return 2;
}
