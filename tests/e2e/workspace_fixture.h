// The app in-process against a real data service on loopback (its own local CA, the build
// tree's service folder), taken through the start screen into the workspace, with a script
// runner to drive it as a person would.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "apps/shadeview-service/data_service.h"
#include "apps/shadeview/app.h"
#include "apps/shadeview/script.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/gfx/gfx.h"
#include "tests/support/temp_dir.h"

namespace sv::test {

// A headless drawing backend on the app's room, tracking and camera, attached to its frame
// loop, so that pictures can be taken (a frame is drawn when its picture is read).
inline sv::Result<std::unique_ptr<sv::GfxBackend>> draw_every_frame(sv::App& app) {
  sv::GfxOptions go;
  go.mode = sv::GfxMode::headless;
  auto gfx = sv::GfxBackend::create(go);
  if (!gfx) return gfx.error();
  (*gfx)->set_room(app.tracking().room());
  (*gfx)->set_tracking(&app.tracking());
  (*gfx)->set_camera(&app.tracking().camera());
  (*gfx)->attach(app.loop());
  return std::move(*gfx);
}

class WorkspaceFixture : public ::testing::Test {
 protected:
  explicit WorkspaceFixture(const char* source = "script", std::string room = "showroom")
      : source_(source), room_(std::move(room)) {}

  void SetUp() override {
    sv::service::Options so;
    so.root = SV_BINARY_DIR "/service";
    so.tls_dir = tmp_.path() / "tls";
    service_ = std::make_unique<sv::service::DataService>(so);
    auto started = service_->start();
    ASSERT_TRUE(started) << started.error().message;

    sv::AppOptions ao;
    ao.service = service_->base_url();
    ao.ca = service_->ca_file();
    ao.data = (tmp_.path() / "data").string();
    ao.room = room_;
    std::filesystem::create_directories(ao.data);
    app_ = std::make_unique<sv::App>(ao);
    auto ready = app_->init();
    ASSERT_TRUE(ready) << ready.error().message;
    auto opened = sv::run_start_screen(*app_, false);
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_EQ(app_->screen(), 1);
    runner_ = std::make_unique<sv::ScriptRunner>(*app_, out_);
  }

  void TearDown() override {
    runner_.reset();
    gfx_.reset();  // detaches from the app's loop, so before the app
    app_.reset();
    service_.reset();
  }

  // Runs the lines; a failing line fails the test with what the runner printed.
  void run(std::string_view script) { ASSERT_EQ(runner_->run_text(script, source_), 0) << out_.str(); }

  // Draws every frame from here on.
  void draw() {
    auto gfx = draw_every_frame(*app_);
    ASSERT_TRUE(gfx) << gfx.error().message;
    gfx_ = std::move(*gfx);
  }

  sv::Node* node(const char* path) const { return app_->scene().find(path); }
  bool shown(const char* path) const {
    const sv::Node* n = node(path);
    return n && n->active_in_hierarchy();
  }

  TempDir tmp_{"sv-e2e"};
  std::unique_ptr<sv::service::DataService> service_;
  std::unique_ptr<sv::App> app_;
  std::unique_ptr<sv::GfxBackend> gfx_;  // set by tests that draw
  std::ostringstream out_;
  std::unique_ptr<sv::ScriptRunner> runner_;

 private:
  const char* source_;
  std::string room_;
};

}  // namespace sv::test
