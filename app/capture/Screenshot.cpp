/*
 * Runs a capture as a coroutine: hide the interface, wait for a frame without it, read and write
 * that frame, show the interface, then save the record and share. WritePicture returns a path only
 * when the file was written, and the record and the sharing depend on that path. The PNG writer
 * and the two sources are process-wide functions that may be empty, so each is tested before it is
 * called. Overlapping captures of one component share a Layers block, whose counter decides which
 * of them shows the interface again.
 */
#include "app/capture/Screenshot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/assets/data_folder.h"
#include "engine/assets/files.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/platform/capture.h"
#include "engine/platform/screen.h"
#include "engine/platform/share.h"
#include "engine/ui/canvas.h"

namespace sv::app {

namespace {

// A local static is built on first use, so a function can be installed even during static
// initialisation elsewhere.
ConfigurationSource& configuration_source() {
  static ConfigurationSource s;
  return s;
}

PngWriter& png_writer() {
  static PngWriter w;
  return w;
}

// Keeps the interface hidden and the watermark shown while alive. It lives in the capture
// routine's frame, so a routine stopped midway (its node deactivated or destroyed) still
// shows the interface again; overlapping captures show it when the last one is done.
class HiddenInterface {
 public:
  HiddenInterface(std::shared_ptr<Screenshot::Layers> layers, const sv::Scene& scene) : layers_(std::move(layers)) {
    // Only the first of overlapping captures looks the layers up; a later one raises the count and
    // reuses them. With two captures the count goes 1, 2, then 1, where the destructor returns
    // early, then 0, where the interface comes back.
    if (layers_->hidden++ == 0) {
      layers_->canvas = sv::ui::find_canvas(scene, "Canvas");
      layers_->watermark = sv::ui::find_canvas(scene, "WaterMarkCanvas");
    }
    // A null layer is skipped, so a scene lacking one of them can still be captured.
    if (auto* c = layers_->canvas.get()) c->set_visible(false);
    if (auto* w = layers_->watermark.get()) w->set_visible(true);
  }
  ~HiddenInterface() {
    if (--layers_->hidden > 0) return;
    if (auto* c = layers_->canvas.get()) c->set_visible(true);
    if (auto* w = layers_->watermark.get()) w->set_visible(false);
    // Dropped so that the next capture looks the layers up afresh in its own scene.
    layers_->canvas.reset();
    layers_->watermark.reset();
  }
  HiddenInterface(const HiddenInterface&) = delete;
  HiddenInterface& operator=(const HiddenInterface&) = delete;

 private:
  std::shared_ptr<Screenshot::Layers> layers_;
};

}  // namespace

void set_png_writer(PngWriter writer) { png_writer() = std::move(writer); }
void set_configuration_source(ConfigurationSource source) { configuration_source() = std::move(source); }

ShadeSource& shade_source() {
  static ShadeSource s;
  return s;
}
void set_shade_source(ShadeSource source) { shade_source() = std::move(source); }

std::string ShadeLine(const PictureShade& s) {
  static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
  // Months count from 1, so 7 reads months[6], July; 0 or 13 would index outside the table and
  // prints "?" instead.
  const char* month = s.month >= 1 && s.month <= 12 ? months[s.month - 1] : "?";
  char buf[160];
  // snprintf stops at 159 bytes and a terminator, so a very long time text shortens the line but
  // cannot overrun buf.
  std::snprintf(buf, sizeof buf, "Shade at %s on %d %s: %d %% of the %.1f \u00d7 %.1f m terrace", s.time.c_str(), s.day,
                month, s.sharePercent, s.terraceWidthM, s.terraceDepthM);
  return buf;
}

std::string ConfigurationLines(const PictureConfiguration& c) {
  std::string out;
  auto line = [&out](std::string_view label, const std::string& value) {
    if (value.empty()) return;
    out += label;
    out += ": ";
    out += value;
    out += '\n';
  };
  line("Product", c.product);
  // A number never gives an empty text, so the size line appears even for 0 x 0. The optional
  // values below are tested for presence, so a 0 there is printed as well.
  line("Size", std::to_string(c.widthCm) + " x " + std::to_string(c.heightCm) + " cm");
  if (c.projectionCm) line("Arm projection", std::to_string(*c.projectionCm) + " cm");
  if (c.angleStep) line("Angle step", std::to_string(*c.angleStep));
  line("Frame colour", c.frameColor);
  line("Inner colour", c.innerColor);
  line("Fabric", c.fabric);
  if (c.shade) {
    out += ShadeLine(*c.shade);
    out += '\n';
  }
  return out;
}

std::string ConfigurationPath(const std::string& picture) {
  // Only the last extension is replaced ("a.b.png" gives "a.b.json"), a name without one gets
  // ".json" added, and the folder stays.
  return std::filesystem::path(picture).replace_extension(".json").string();
}
bool has_png_writer() { return bool(png_writer()); }

void Screenshot::OnClickScreenCaptureButton() { sv::start_routine(*this, CaptureScreen()); }

sv::Routine Screenshot::CaptureScreen() {
  co_await sv::next_frame();
  std::optional<std::string> path;
  {
    // Leaving the inner block destroys this guard, so the interface is back before sharing starts,
    // whether or not a picture was written.
    HiddenInterface hidden(layers_, scene());
    // The frame drawn after hiding is the first without the interface; read the next one.
    co_await sv::end_of_frame();
    co_await sv::end_of_frame();
    path = WritePicture();
    // The read is over by now; the watermark stays on screen for five more frames before the guard
    // goes.
    for (int i = 0; i < 5; ++i) co_await sv::end_of_frame();
  }
  co_await sv::end_of_frame();
  // Without a fresh picture there is nothing to share (an older file may still be there).
  if (!path) co_return;
  std::string message = text;
  std::optional<PictureConfiguration> shown;
  if (auto& source = configuration_source()) shown = source();
  // A shade that came with the configuration wins; the shade source is asked only when there is
  // none.
  if (shown && !shown->shade)
    if (auto& shade = shade_source()) shown->shade = shade();
  if (shown) {
    // A stale record beside a new picture would describe another product: write it or
    // remove it.
    const std::string record = ConfigurationPath(*path);
    if (auto w = sv::write_json_file(record, *shown); !w) {
      sv::log_info("Screenshot configuration could not be saved: " + w.error().message);
      std::error_code ec;
      // The error_code form does not throw, and a record that does not exist is no error.
      std::filesystem::remove(record, ec);
    }
    message += (message.empty() ? "" : "\n\n") + ConfigurationLines(*shown);
  } else {
    std::error_code ec;
    std::filesystem::remove(ConfigurationPath(*path), ec);
  }
  // A failed share is only logged; the picture and its record stay in the data folder.
  if (auto shared = sv::share_file({*path, subject, message}); !shared)
    sv::log_info("Screenshot could not be shared: " + shared.error().message);
}

// Each failure leaves at once with nothing. The folder is created only after the screen was read
// and a writer found, so an earlier failure leaves the disk as it was.
std::optional<std::string> Screenshot::WritePicture() {
  auto path = sv::data_path(fileName);
  sv::log_info(sv::data_folder().string());
  if (!path) {
    sv::log_info("Screenshot could not be saved: " + path.error().message);
    return std::nullopt;
  }
  const int width = sv::screen_width(), height = sv::screen_height();
  auto drawn = sv::capture_screen();
  if (!drawn) {
    sv::log_info("Screenshot could not be saved: " + drawn.error().message);
    return std::nullopt;
  }
  if (!has_png_writer()) {
    sv::log_info("Screenshot could not be saved: no PNG writer is installed");
    return std::nullopt;
  }
  // fileName may name a sub-folder of the data folder.
  if (auto folder = sv::ensure_directory(path->parent_path()); !folder) {
    sv::log_info("Screenshot could not be saved: " + folder.error().message);
    return std::nullopt;
  }
  const std::string file = path->string();
  if (auto written = png_writer()(file, ScreenImage(*drawn, width, height)); !written) {
    sv::log_info("Screenshot could not be saved: " + written.error().message);
    return std::nullopt;
  }
  return file;
}

sv::Image Screenshot::ScreenImage(const sv::Image& drawn, int width, int height) {
  if (drawn.width == width && drawn.height == height) return drawn;
  sv::Image out(std::max(width, 0), std::max(height, 0));
  // Screen row sy (from the bottom) is out row height-1-sy and drawn row drawn.height-1-sy.
  const int cols = std::min(out.width, drawn.width);
  // A pixel buffer shorter than its stated size, at four bytes a pixel, gives the blank image
  // instead of a read past its end.
  if (cols <= 0 || static_cast<int>(drawn.pixels.size()) < drawn.width * drawn.height * 4) return out;
  for (int y = 0; y < out.height; ++y) {
    // Lines up the bottom edges. For an 800 x 600 screen in a 1000 x 700 frame, row 0 reads drawn
    // row 100 and row 599 reads 699. In a 400 x 300 frame dy starts at -300, so the top 300 rows
    // are skipped.
    const int dy = drawn.height - out.height + y;
    if (dy < 0 || dy >= drawn.height) continue;
    std::memcpy(out.at(0, y), drawn.at(0, dy), static_cast<std::size_t>(cols) * 4);
  }
  return out;
}

void Screenshot::reflect(sv::TypeBuilder<Screenshot>& t) {
  t.field("fileName", &Screenshot::fileName)
      .field("subject", &Screenshot::subject)
      .field("text", &Screenshot::text)
      .handler("OnClickScreenCaptureButton", &Screenshot::OnClickScreenCaptureButton);
}

void ScreenshotUI::reflect(sv::TypeBuilder<ScreenshotUI>&) {
}

}  // namespace sv::app
