// Shared by the catalogue tests: a fresh data folder and content root per test, a scene with
// a frame loop that polls the network, and a log split into lines.
#pragma once
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/catalogue/Config.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/packaged.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/net/net.h"
#include "engine/time/frame_loop.h"
#include "tests/support/temp_dir.h"

namespace sv::app {

namespace cattest {

namespace fs = std::filesystem;

using sv::test::TempDir;

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

inline std::string read_text(const fs::path& p) {
  std::string out;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Every file below `root`, relative, sorted.
inline std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A test's world: its own data folder and packaged files, a scene and a frame loop that
// polls the HTTP clients, and the service settings back to their defaults afterwards.
class World {
 public:
  World() : data(dir.path() / "data"), content(dir.path() / "content"), loop(scene) {
    sv::set_data_folder(data);
    sv::set_content_root(content);
    loop.add_poller([] { sv::net::poll_all(); });
  }
  ~World() {
    scene.clear();
    Config::Reset();
    sv::set_data_folder({});
    sv::set_content_root({});
  }

  // Frames of `dt` until `done`, sleeping a little per frame so network answers can arrive;
  // false when `frames` run out (a hang guard, not a speed goal).
  bool run_until(const std::function<bool()>& done, float dt = 0.02f, int frames = 20000) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      loop.frame(dt);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
  }

  TempDir dir;
  fs::path data;
  fs::path content;
  sv::Scene scene;
  sv::FrameLoop loop;
};

}  // namespace cattest

}  // namespace sv::app
