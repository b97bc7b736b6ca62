// Screenshot: the watermarked picture of the workspace, saved in the data folder and handed
// to the share sheet.
//
// A press hides the interface layer ("Canvas") and shows the watermark layer
// ("WaterMarkCanvas"), reads the drawn screen at the end of the frame, writes it as a PNG to
// data folder / fileName (the same file every time), shows the interface again and shares
// the file. PNG encoding lives in the drawing backend; the app installs it once:
//
//   set_png_writer([](const std::string& path, const sv::Image& img) { return sv::write_png(path, img); });
//
// Beside the picture the capture writes what it shows, when the workspace has a product:
// the same name with ".json" (PictureConfiguration below), and the same lines under the
// share text, so the customer gets the picture and its configuration together.
//
// A capture that cannot read the screen or write the file logs why, shares nothing and still
// shows the interface again; so does one whose node is deactivated or destroyed midway.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/result.h"
#include "engine/assets/json_records.h"
#include "engine/render/image.h"
#include "engine/time/routine.h"
#include "engine/ui/fwd.h"

namespace sv::ui {
}

namespace sv::app {

// Writes `image` as a PNG file at `path`, replacing an earlier file.
using PngWriter = std::function<sv::Result<void>(const std::string& path, const sv::Image& image)>;
// Empty: remove.
void set_png_writer(PngWriter writer);
bool has_png_writer();

// The shade study shown with the picture: the place, the wall's heading, the date and the
// local time, and the share of the terrace in the product's shadow then.
struct PictureShade {
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
  double heading = 0;    // degrees from north the wall faces
  int day = 1, month = 1;
  std::string time;      // local clock, "15:00"
  double utcOffset = 0;  // hours
  int sharePercent = 0;  // of the terrace, now
  double terraceWidthM = 0, terraceDepthM = 0;

  static constexpr auto record_fields() {
    return std::tuple{sv::field("latitude", &PictureShade::latitude), sv::field("longitude", &PictureShade::longitude),
                      sv::field("heading", &PictureShade::heading), sv::field("day", &PictureShade::day),
                      sv::field("month", &PictureShade::month), sv::field("time", &PictureShade::time),
                      sv::field("utcOffset", &PictureShade::utcOffset),
                      sv::field("sharePercent", &PictureShade::sharePercent),
                      sv::field("terraceWidthM", &PictureShade::terraceWidthM),
                      sv::field("terraceDepthM", &PictureShade::terraceDepthM)};
  }
};

// "Shade at 15:00 on 21 July: 78 % of the 4.0 × 3.0 m terrace".
std::string ShadeLine(const PictureShade& s);

// The configuration shown in a shared picture. Empty texts: nothing picked (the model's own
// colours); projection and angle step only for awnings.
struct PictureConfiguration {
  std::string product;
  long widthCm = 0;
  long heightCm = 0;
  std::optional<long> projectionCm;
  std::optional<int> angleStep;
  std::string frameColor;
  std::string innerColor;
  std::string fabric;
  std::optional<PictureShade> shade;  // while the sun panel is open

  static constexpr auto record_fields() {
    return std::tuple{sv::field("product", &PictureConfiguration::product),
                      sv::field("widthCm", &PictureConfiguration::widthCm),
                      sv::field("heightCm", &PictureConfiguration::heightCm),
                      sv::field("projectionCm", &PictureConfiguration::projectionCm),
                      sv::field("angleStep", &PictureConfiguration::angleStep),
                      sv::field("frameColor", &PictureConfiguration::frameColor),
                      sv::field("innerColor", &PictureConfiguration::innerColor),
                      sv::field("fabric", &PictureConfiguration::fabric),
                      sv::field("shade", &PictureConfiguration::shade)};
  }
};

// The readable lines for the share text, one per value given ("Size: 160 x 130 cm").
std::string ConfigurationLines(const PictureConfiguration& c);
// "shadeview.png" -> "shadeview.json".
std::string ConfigurationPath(const std::string& picture);

// Asked at each capture; nothing means no configuration (no product on screen). The
// workspace installs it; empty: remove.
using ConfigurationSource = std::function<std::optional<PictureConfiguration>()>;
void set_configuration_source(ConfigurationSource source);
// Asked at each capture that has a configuration; the shade study installs it while it is
// open. Empty: remove.
using ShadeSource = std::function<std::optional<PictureShade>()>;
void set_shade_source(ShadeSource source);

class Screenshot : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<Screenshot>& t);
  // Authored.
  std::string fileName;
  std::string subject;
  std::string text;

  void OnClickScreenCaptureButton();
  sv::Routine CaptureScreen();

  // The rectangle (0, 0, width, height) of the screen (origin bottom-left) out of a drawn
  // frame that may be larger (cut) or smaller (the rest stays clear); rows top to bottom.
  static sv::Image ScreenImage(const sv::Image& drawn, int width, int height);

  // The layers as found by the running capture (null when none runs).
  struct Layers {
    sv::Ref<sv::ui::Canvas> canvas, watermark;
    int hidden = 0;  // captures between hiding and showing the interface
  };

 private:
  // Reads the screen and writes the picture; the path written, or nothing (logged why).
  std::optional<std::string> WritePicture();

  // Shared with the captures' guards, which outlive nothing but may outlive this component.
  std::shared_ptr<Layers> layers_ = std::make_shared<Layers>();
};

// Marks the capture screen; no fields, no behaviour.
class ScreenshotUI : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<ScreenshotUI>& t);
};

}  // namespace sv::app
