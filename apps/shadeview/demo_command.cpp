// `shadeview demo` and `shadeview window`: the app with pictures. The demo starts its own
// data service, runs the start screen and walks the packaged tour; the window is the app
// to use by hand: the mouse is the finger, a right drag turns the camera, a middle drag or
// the arrow keys move it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/capture/Screenshot.h"
#include "apps/shadeview-service/data_service.h"
#include "apps/shadeview-service/local_ca.h"
#include "apps/shadeview/catalogue_tour.h"
#include "apps/shadeview/commands.h"
#include "apps/shadeview/embedded_service.h"
#include "apps/shadeview/script.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/packaged.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/gfx/gfx.h"
#include "engine/platform/capture.h"
#include "engine/platform/input.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/canvas.h"

namespace sv {

// The backend every picture-making command shares; the Screenshot component writes its
// PNG through it.
Result<std::unique_ptr<GfxBackend>> make_backend(App& app, GfxMode mode) {
  GfxOptions o;
  o.mode = mode;
  auto gfx = GfxBackend::create(o);
  if (!gfx) return gfx.error();
  (*gfx)->set_room(app.tracking().room());
  (*gfx)->set_tracking(&app.tracking());
  (*gfx)->set_camera(&app.tracking().camera());
  (*gfx)->attach(app.loop());
  app::set_png_writer([](const std::string& path, const Image& image) { return write_png(path, image); });
  GfxBackend* raw = gfx->get();
  if (raw->windowed()) app.loop().add_first_poller([raw] { raw->poll_events(); });
  return gfx;
}

namespace {

// Presses the share panel's capture button and waits for the Screenshot component's file to
// be written again. A capture that fails (it logs "Screenshot could not be saved: " and why)
// or writes nothing fails with that reason: the file still there is an older picture.
Result<void> capture_through_screenshot(App& app, ScriptRunner& runner, const std::string& file) {
  app::Screenshot* shot = app.scene().find_object_of_type<app::Screenshot>();
  if (shot) {
    std::filesystem::path written = data_folder() / shot->fileName;
    std::error_code ec;
    auto before = std::filesystem::exists(written, ec) ? std::filesystem::last_write_time(written, ec)
                                                        : std::filesystem::file_time_type::min();
    auto rewritten = [&] {
      std::error_code e;
      return std::filesystem::exists(written, e) && std::filesystem::last_write_time(written, e) != before;
    };
    constexpr std::string_view kFailed = "Screenshot could not be saved: ";
    std::string reason;
    // Beside the runner's own sink, which keeps every line for `log`.
    LogSink previous;
    previous = set_log_sink([&reason, &previous, kFailed](LogLevel level, std::string_view line) {
      if (line.starts_with(kFailed) && reason.empty()) reason = std::string(line.substr(kFailed.size()));
      if (previous) previous(level, line);
    });
    // The interface layer as it was before: the capture hides it and shows it again a few
    // frames after the file is written, and a tap before that would reach nothing.
    Ref<ui::Canvas> interface = ui::find_canvas(app.scene(), "Canvas");
    const bool shown_before = interface && interface->visible();
    auto interface_back = [&] { return !shown_before || (interface && interface->visible()); };
    shot->OnClickScreenCaptureButton();
    Result<void> stepped;
    for (int i = 0; i < 120 && reason.empty() && !rewritten(); ++i)
      if (stepped = runner.run_line("frames 1"); !stepped) break;
    for (int i = 0; i < 120 && stepped && !interface_back(); ++i) stepped = runner.run_line("frames 1");
    // The share (and its configuration record) follows the frame after the interface is back.
    if (stepped) stepped = runner.run_line("frames 2");
    set_log_sink(std::move(previous));
    if (!stepped) return stepped;
    if (!interface_back()) return make_error(ErrorKind::invalid, "capture: the interface was not shown again");
    if (!reason.empty()) return make_error(ErrorKind::io, "capture failed: " + reason);
    if (!rewritten()) return make_error(ErrorKind::io, "capture failed: " + written.string() + " was not written");
    if (std::filesystem::absolute(written) != std::filesystem::absolute(file)) {
      std::filesystem::copy_file(written, file, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) return make_error(ErrorKind::io, "cannot write " + file + ": " + ec.message());
    }
    return {};
  }
  // No share panel on this screen: the frame as drawn.
  if (auto r = runner.run_line("frames 1"); !r) return r;
  auto image = capture_screen();
  if (!image) return image.error();
  return write_png(file, *image);
}

}  // namespace

void install_capture(App& app, ScriptRunner& runner) {
  if (!has_screen_capture()) return;
  runner.capture = [&app, &runner](const std::string& file) { return capture_through_screenshot(app, runner, file); };
  runner.snapshot = [&runner](const std::string& file) -> Result<void> {
    if (auto r = runner.run_line("frames 1"); !r) return r;
    auto image = capture_screen();
    if (!image) return image.error();
    return write_png(file, *image);
  };
}

int run_demo(const CommandOptions& options) {
  AppOptions ao = options.app;
  ao.service.clear();  // the demo always serves the build's own models
  auto service = serve_embedded_if_none(ao);
  if (!service) {
    std::fprintf(stderr, "shadeview demo: data service: %s\n", service.error().message.c_str());
    return 1;
  }
  std::printf("Data service on %s (trusting %s)\n", ao.service.c_str(), ao.ca.c_str());
  App app(ao);
  if (auto r = app.init(); !r) {
    std::fprintf(stderr, "shadeview demo: %s\n", r.error().message.c_str());
    return 1;
  }
  auto gfx = make_backend(app, options.headless ? GfxMode::headless : GfxMode::automatic);
  if (!gfx) {
    std::fprintf(stderr, "shadeview demo: drawing: %s\n", gfx.error().message.c_str());
    return 1;
  }
  std::printf("Drawing: %s\n", (*gfx)->description().c_str());
  if (auto r = run_start_screen(app, true); !r) {
    std::fprintf(stderr, "shadeview demo: %s\n", r.error().message.c_str());
    return 1;
  }
  // A room with a tour of its own (scripts/<room>_tour.txt) walks that one instead.
  const std::string room = app.tracking().room().name;
  const bool showroom = room == "showroom";
  std::string tour_file = "scripts/tour.txt";
  if (auto own = packaged_path("scripts/" + room + "_tour.txt"); !showroom && own && std::filesystem::exists(*own))
    tour_file = "scripts/" + room + "_tour.txt";
  auto tour = read_packaged_text(tour_file);
  if (!tour) {
    std::fprintf(stderr, "shadeview demo: %s\n", tour.error().message.c_str());
    return 1;
  }
  std::string out = options.out.empty() ? (data_folder() / "demo.png").string() : options.out;
  ScriptRunner runner(app, std::cout);
  runner.real_time = (*gfx)->windowed();
  install_capture(app, runner);
  std::string script = *tour + "\ncapture " + out + "\n";
  int rc = runner.run_text(script, "tour");
  if (rc != 0) return rc;
  std::printf("Saved picture: %s\n", std::filesystem::absolute(out).string().c_str());
  if (!options.catalogue) return 0;
  if (!showroom) {
    std::printf("The catalogue walk is laid out for the showroom; not walked in %s\n", room.c_str());
    return 0;
  }
  // Then every product of the catalogue, one picture each, beside that picture.
  const std::filesystem::path folder = std::filesystem::absolute(out).parent_path() / "tour";
  auto pictures = tour_catalogue(app, runner, folder, std::cout);
  if (!pictures) {
    std::fprintf(stderr, "shadeview demo: %s\n", pictures.error().message.c_str());
    return 1;
  }
  const std::filesystem::path sheet = folder / "contact_sheet.png";
  if (auto r = write_contact_sheet(*pictures, sheet); !r) {
    std::fprintf(stderr, "shadeview demo: contact sheet: %s\n", r.error().message.c_str());
    return 1;
  }
  std::printf("Tour pictures: %s (%zu products)\n", folder.string().c_str(), pictures->size());
  std::printf("Contact sheet: %s\n", sheet.string().c_str());
  return 0;
}

int run_window(const CommandOptions& options) {
  // Without a service named, the embedded one serves the build's models, as in the demo.
  AppOptions ao = options.app;
  auto service = serve_embedded_if_none(ao);
  if (!service) {
    std::fprintf(stderr, "shadeview window: data service: %s\n", service.error().message.c_str());
    return 1;
  }
  App app(ao);
  if (auto r = app.init(); !r) {
    std::fprintf(stderr, "shadeview window: %s\n", r.error().message.c_str());
    return 1;
  }
  auto gfx = make_backend(app, GfxMode::window);
  if (!gfx) {
    std::fprintf(stderr, "shadeview window: %s\n", gfx.error().message.c_str());
    return 1;
  }
  if (auto r = run_start_screen(app, true); !r) {
    std::fprintf(stderr, "shadeview window: %s\n", r.error().message.c_str());
    return 1;
  }
  using clock = std::chrono::steady_clock;
  auto last = clock::now();
  Vec2 previous = input().mouse_position();
  while (!(*gfx)->should_close()) {
    auto now = clock::now();
    float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    app.frame(dt);
    // A right drag turns the camera about its position; a middle drag moves it sideways.
    Vec2 mouse = input().mouse_position();
    Vec2 d = mouse - previous;
    previous = mouse;
    auto& cam = app.tracking().camera();
    if (input().mouse_button(MouseButton::right) && (d.x != 0 || d.y != 0)) {
      Quat yaw = quat_angle_axis(d.x * 0.2f, Vec3(0, 1, 0));
      Quat pitch = quat_angle_axis(-d.y * 0.2f, cam.right());
      Vec3 f = yaw * (pitch * cam.forward());
      cam.look_at(cam.position() + f);
    } else if (input().mouse_button(MouseButton::middle) && (d.x != 0 || d.y != 0)) {
      Vec3 move = cam.right() * (-d.x * 0.005f) + Vec3(0, 1, 0) * (-d.y * 0.005f);
      Vec3 f = cam.forward();
      cam.set_position(cam.position() + move);
      cam.look_at(cam.position() + f);
    }
    std::this_thread::sleep_until(now + std::chrono::milliseconds(16));
  }
  return 0;
}

}  // namespace sv
