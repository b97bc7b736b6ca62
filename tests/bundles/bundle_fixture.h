// A scripted HTTPS service with bundle folders, a private data folder, the bundle manager
// pointed at both, and a frame loop that polls the network clients.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "apps/shadeview-service/local_ca.h"
#include "engine/assets/bundle_manager.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/manifest.h"
#include "engine/assets/sha256.h"
#include "engine/core/scene.h"
#include "engine/net/net.h"
#include "engine/time/frame_loop.h"
#include "tests/bundles/glb_util.h"
#include "tests/bundles/scripted_server.h"

namespace sv::app {

namespace bundletest {

namespace fs = std::filesystem;

inline fs::path fresh_dir(const std::string& tag) {
  std::string t = (fs::temp_directory_path() / (tag + "-XXXXXX")).string();
  return ::mkdtemp(t.data());
}

// Two CA folders for the whole test program: making keys is the slow part.
struct Pki {
  fs::path dir = fresh_dir("sv-bundles-pki");
  sv::service::TlsFiles trusted = *sv::service::ensure_local_ca(dir / "trusted");
  sv::service::TlsFiles stranger = *sv::service::ensure_local_ca(dir / "stranger");
  ~Pki() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
inline Pki& pki() {
  static Pki p;
  return p;
}

// "base": asset "Bracket" with material "Steel". "product": asset "Product" whose probe
// points at base's Steel, listing base as its dependency. `variant` changes the bytes.
inline std::vector<std::uint8_t> base_bundle() {
  sv::BundleSource s;
  s.meshes = {plain_tri()};
  auto steel = std::make_shared<sv::Material>(sv::find_shader("Standard"), "Steel");
  s.materials = {steel};
  sv::BundleSource::NodeSource n;
  n.name = "Bracket";
  n.mesh = 0;
  n.materials = {0};
  s.nodes = {n};
  s.assets = {0};
  return *sv::write_glb(s);
}

inline std::vector<std::uint8_t> product_bundle(int variant = 0) {
  sv::BundleSource s;
  s.meshes = {two_part_quad()};
  auto m = std::make_shared<sv::Material>(sv::find_shader("Standard"), "Cloth");
  s.materials = {m};
  sv::BundleSource::NodeSource n;
  n.name = "Product";
  n.children = {1};
  n.extras = Json{{"components", Json::array({Json{{"type", "RefProbe"},
                                                    {"fields", {{"material", {{"bundle", "base"}, {"material", "Steel"}}},
                                                                {"amount", variant},
                                                                {"target", {{"node", 1}}}}}}})}};
  sv::BundleSource::NodeSource part;
  part.name = "Part";
  part.mesh = 0;
  part.materials = {0, 0};
  s.nodes = {n, part};
  s.assets = {0};
  return *sv::write_glb(s);
}

inline std::string hash_of(const std::vector<std::uint8_t>& bytes) { return sv::content_hash(bytes); }

class BundleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    register_probe();
    data_ = fresh_dir("sv-bundles-data");
    sv::set_data_folder(data_ / "app");  // not created until something is stored
    auto& bm = sv::BundleManager::instance();
    bm.reset();
    bm.set_cache_root({});
    sv::net::HttpOptions o;
    o.ca_bundle = pki().trusted.ca_cert.string();
    o.connect_timeout_seconds = 10;
    o.stall_timeout_seconds = 10;
    bm.set_http_options(o);
    server_ = std::make_unique<ScriptedServer>(pki().trusted);
    scene_.make_active();
    loop_ = std::make_unique<sv::FrameLoop>(scene_);
    loop_->add_poller([] {
      sv::net::poll_all();
      sv::BundleManager::instance().poll();
    });
  }

  void TearDown() override {
    sv::BundleManager::instance().reset();
    // Drops the client's kept-alive connections, so the server stops at once.
    sv::net::shutdown();
    loop_.reset();
    server_.reset();
    sv::set_data_folder({});
    std::error_code ec;
    fs::remove_all(data_, ec);
  }

  // Publishes a folder: its bundles and a manifest listing them with their real hashes
  // (or, through `hashes`, other ones).
  void publish(const std::string& folder, const std::map<std::string, std::vector<std::uint8_t>>& bundles,
               const std::map<std::string, std::vector<std::string>>& deps = {},
               const std::map<std::string, std::string>& hashes = {}) {
    sv::Manifest m;
    for (const auto& [name, bytes] : bundles) {
      server_->set_file("/" + folder + "/Android/" + name, bytes);
      sv::ManifestEntry e;
      e.hash = hashes.count(name) ? hashes.at(name) : hash_of(bytes);
      e.size = bytes.size();
      if (deps.count(name)) e.dependencies = deps.at(name);
      ASSERT_TRUE(m.add(name, e).ok());
    }
    server_->set_file("/" + folder + "/Android/Android", m.to_json());
  }

  std::string folder_url(const std::string& folder) const { return server_->base() + folder + "/"; }
  std::string bundle_url(const std::string& folder, const std::string& name) const {
    return folder_url(folder) + "Android/" + name;
  }
  std::string manifest_path(const std::string& folder) const { return "/" + folder + "/Android/Android"; }
  std::string bundle_path(const std::string& folder, const std::string& name) const {
    return "/" + folder + "/Android/" + name;
  }

  // Frames, in real time, until `done` (a hang guard, not a speed goal).
  bool pump(const std::function<bool()>& done, double seconds = 20) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      loop_->frame(1.0f / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  template <class T>
  T wait(sv::Async<T> op) {
    EXPECT_TRUE(pump([&] { return op.done(); })) << "timed out";
    return op.value();
  }

  // Every file below the data folder (the cache lives there).
  std::vector<std::string> data_files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file()) out.push_back(fs::relative(it->path(), data_).string());
    return out;
  }

  // data_files() without the manifests the manager keeps for a start without the service.
  std::vector<std::string> bundle_files() const {
    auto all = data_files();
    std::erase_if(all, [](const std::string& f) { return f.ends_with("/note-manifest"); });
    return all;
  }

  fs::path data_;
  std::unique_ptr<ScriptedServer> server_;
  sv::Scene scene_;
  std::unique_ptr<sv::FrameLoop> loop_;
};

}  // namespace bundletest

}  // namespace sv::app
