// The running app: one scene, the frame loop with its pollers (input, network, pointer
// dispatch, AR tracking), the packaged resources, and the two screens by build index.
#pragma once
#include "app/setup/register_all.h"
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/assets/data_folder.h"
#include "engine/assets/packaged_resources.h"
#include "engine/core/result.h"

namespace sv {
class FrameLoop;
class Scene;
class SimulatedTracking;
namespace ui {
class EventSystem;
}

struct AppOptions {
  std::string service;  // base address of the data service; empty: the configured one
  std::string ca;       // CA bundle the HTTP clients trust
  std::string data;     // private data folder
  // The simulated room: a name (a packaged room, content/rooms/NAME.json, or a captured one
  // in the build's rooms folder) or a room file of either format.
  std::string room = "showroom";
  int width = 1280;
  int height = 720;
};

class App {
 public:
  explicit App(AppOptions options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Settings, registries, screens, tracking. Call once before anything else.
  Result<void> init();
  // Loads a screen now (0 start, 1 workspace).
  Result<void> open_screen(int build_index);
  // One frame of dt seconds, then any screen change that was asked for during it.
  void frame(float dt);
  int screen() const;

  Scene& scene() { return *scene_; }
  FrameLoop& loop() { return *loop_; }
  ui::EventSystem& events() { return *events_; }
  SimulatedTracking& tracking() { return *tracking_; }
  const AppOptions& options() const { return options_; }

  // Called after each frame's screen change failed (the message says why).
  std::function<void(const Error&)> on_screen_error;
  // Installs the drawing backend's per-frame draw (phase 7 of the frame).
  void set_drawer(std::function<void()> drawer);

 private:
  Result<void> load_screen_file(const std::string& relative);
  AppOptions options_;
  std::optional<DataFolderLock> data_lock_;
  std::unique_ptr<Scene> scene_;
  std::unique_ptr<FrameLoop> loop_;
  std::unique_ptr<ui::EventSystem> events_;
  std::unique_ptr<SimulatedTracking> tracking_;
  std::unique_ptr<PackagedResources> resources_;  // what screen files name
};

// The file a --room value names; the error lists the rooms there are.
Result<std::filesystem::path> resolve_room(const std::string& name_or_file);
// Where the captured rooms are (the build's rooms folder).
std::filesystem::path captured_rooms_folder();


}  // namespace sv
