#include "apps/shadeview/app.h"

#include <algorithm>

#include "app/animation/register.h"
#include "app/awnings/register.h"
#include "app/bundles/register.h"
#include "app/capture/register.h"
#include "app/colours/register.h"
#include "app/widgets/register.h"
#include "app/catalogue/Config.h"
#include "app/catalogue/register.h"
#include "app/shade/register.h"
#include "app/shutters/register.h"
#include "app/workspace/ARController.h"
#include "app/workspace/register.h"
#include "engine/anim/animator.h"
#include "engine/ar/session.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/assets/bundle_manager.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/packaged.h"
#include "engine/assets/packaged_resources.h"
#include "engine/core/log.h"
#include "engine/core/node_file.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/gfx/png.h"
#include "engine/net/net.h"
#include "engine/platform/input.h"
#include "engine/platform/platform.h"
#include "engine/platform/screen.h"
#include "engine/platform/screens.h"
#include "engine/render/register.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/ui.h"

namespace sv {

App::App(AppOptions options) : options_(std::move(options)) {}

App::~App() {
  // Workers and downloads first, while the scene they report to still exists.
  if (scene_) scene_->clear();
  // Quitting: cancels bundle transfers and waits for a download being stored off the main
  // thread, which process exit would otherwise cut short, leaving a partial ".part" file.
  BundleManager::instance().reset();
  net::shutdown();
  if (tracking_ && current_tracking() == tracking_.get()) set_current_tracking(nullptr);
  clear_screens();
}

std::filesystem::path captured_rooms_folder() { return SV_CAPTURED_ROOMS_DIR; }

Result<std::filesystem::path> resolve_room(const std::string& value) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool names_file = value.find('/') != std::string::npos || value.ends_with(".json");
  if (names_file) {
    // A packaged path first ("rooms/showroom.json"), then the file system.
    if (auto packaged = packaged_path(value); packaged && fs::is_regular_file(*packaged, ec)) return *packaged;
    if (fs::is_regular_file(value, ec)) return fs::path(value);
    return make_error(ErrorKind::not_found, "room file " + value + " does not exist");
  }
  if (auto packaged = packaged_path("rooms/" + value + ".json"); packaged && fs::is_regular_file(*packaged, ec))
    return *packaged;
  if (!value.empty() && value.find("..") == std::string::npos) {
    fs::path captured = captured_rooms_folder() / (value + ".json");
    if (fs::is_regular_file(captured, ec)) return captured;
  }
  std::vector<std::string> names;
  if (auto listed = list_packaged("rooms"))
    for (const std::string& n : *listed)
      if (n.ends_with(".json")) names.push_back(n.substr(0, n.size() - 5));
  for (const auto& e : fs::directory_iterator(captured_rooms_folder(), ec))
    if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  std::string known;
  for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
  return make_error(ErrorKind::not_found, "no room named \"" + value + "\" (rooms: " + known +
                                              "; the captured ones come with ./run.sh)");
}

Result<void> App::init() {
  if (!options_.data.empty()) set_data_folder(options_.data);
  auto lock = DataFolderLock::acquire(data_folder());
  if (!lock) return lock.error();
  data_lock_.emplace(std::move(*lock));
  // The service's settings and limits, when the data folder holds a file of them; the
  // command line still names the address and the CAs.
  if (auto file = data_folder() / "service.json"; std::filesystem::exists(file))
    if (auto r = app::Config::LoadSettingsFile(file); !r) return r.error();
  if (!options_.service.empty())
    if (auto r = app::Config::SetBaseAddress(options_.service); !r) return r.error();
  if (!options_.ca.empty()) app::Config::SetCaBundle(options_.ca);

  register_all_types();
  set_screen_size(options_.width, options_.height);

  scene_ = std::make_unique<Scene>();
  scene_->make_active();
  loop_ = std::make_unique<FrameLoop>(*scene_);
  events_ = std::make_unique<ui::EventSystem>();
  // The system's back (a phone's back gesture, the browser's back, Escape) is the Back button.
  events_->on_back = [] {
    if (app::ARController* c = app::ARController::Instance()) c->BackMenu();
  };
  resources_ = std::make_unique<PackagedResources>();
  // Packaged pictures (menu buttons, gallery, swatches) decode through libpng, once each.
  SetPackagedPictureDecoder([](const std::string& path) { return read_png(path); });

  auto room = resolve_room(options_.room);
  if (!room) return room.error();
  auto tracking = SimulatedTracking::load(room->string());
  if (!tracking) return tracking.error();
  tracking_ = std::move(*tracking);
  tracking_->camera().set_screen_size(Vec2(options_.width, options_.height));
  set_current_tracking(tracking_.get());

  // Phase 1 of every frame: this frame's input, network callbacks, pointer dispatch.
  ui::attach_event_system(*loop_, *events_);
  // Before drawing: the interface is laid out, the backend only reads it.
  ui::attach_layout_phase(*loop_);
  loop_->add_poller([] {
    net::poll_all();
    BundleManager::instance().poll();  // downloads stored in the background
  });

  register_screen(0, "start", [this] { return load_screen_file("screens/start.json"); });
  register_screen(1, "workspace", [this] { return load_screen_file("screens/workspace.json"); });
  return {};
}

Result<void> App::load_screen_file(const std::string& relative) {
  auto text = read_packaged_text(relative);
  if (!text) return text.error();
  events_->reset();
  input().reset();
  scene_->unload_screen();
  auto nodes = load_nodes(*scene_, *text, nullptr, resources_.get());
  if (!nodes) return make_error(nodes.error().kind, relative + ": " + nodes.error().message);
  return {};
}

Result<void> App::open_screen(int build_index) {
  if (auto r = load_screen(build_index); !r) return r;
  return perform_pending_screen();
}

void App::frame(float dt) {
  loop_->frame(dt);
  if (pending_screen())
    if (auto r = perform_pending_screen(); !r && on_screen_error) on_screen_error(r.error());
}

int App::screen() const { return current_screen(); }

void App::set_drawer(std::function<void()> drawer) { loop_->set_drawer(std::move(drawer)); }

}  // namespace sv
