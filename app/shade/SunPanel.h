// SunPanel: the shade study in the workspace. The place (latitude, longitude, the clock's
// offset from UTC; remembered in settings), the heading of the wall the product is on (the
// room's own north where the tracking knows one), a date and a time slider from sunrise to
// sunset. While the panel is open the sun is the scene's key light, the terrace in front of
// the wall is outlined on the floor, and the panel shows its shaded share now and hour by
// hour, from the placed product's triangles.
//
// Values are typed into the panel's fields (latitude, longitude, the wall's heading), set by
// its step buttons (Step*: the argument is added) or directly (Set*: the argument is the
// value); the time slider's value-changed binding is OnTimeChanged. Where the device tells,
// "Here" takes the place from it (the browser asks the user first) and "Compass" makes the
// wall's heading follow the device's: the camera looks at the wall, so the wall faces the
// other way.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/Screenshot.h"
#include "app/shade/shaded_share.h"
#include "engine/core/component.h"
#include "engine/sun/sun.h"
#include "engine/ui/fwd.h"

namespace sv {
class ArTracking;
class DirectionalLight;
class Mesh;
}  // namespace sv

namespace sv::app {

class SunPanel : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<SunPanel>& t);
  // ---- authored ----
  sv::Ref<sv::Node> panel;  // shown and hidden by Toggle
  sv::Ref<sv::ui::Text> placeText, offsetText, headingText, dateText, timeText, terraceText, shadeText;
  sv::Ref<sv::ui::Slider> timeSlider;  // minutes after local midnight
  sv::Ref<sv::Node> chart;             // the day chart's bars are made below it
  sv::Ref<sv::ui::InputField> latitudeField, longitudeField, headingField;  // typed, in degrees

  // ---- the study ----
  double latitude = 47.5, longitude = 19.04, utcOffset = 2;
  double heading = 180;  // typed: where the wall faces, degrees from north
  int year = 2025, day = 21, month = 6;
  double minutes = 13 * 60;
  float terraceWidth = 0, terraceDepth = 0;  // metres; 0: from the product (+1 m deep)

  static SunPanel* Instance();

  void Toggle();
  void Show(bool on);
  bool shown() const;

  void SetLatitude(float v);
  void SetLongitude(float v);
  void SetUtcOffset(float v);
  void SetHeading(float v);
  void SetDay(int v);
  void SetMonth(int v);
  void SetTime(float minutes_after_midnight);
  void OnTimeChanged(float v) { SetTime(v); }
  void SetTerraceWidth(float metres);
  void SetTerraceDepth(float metres);
  void StepLatitude(float d) { SetLatitude(static_cast<float>(latitude + d)); }
  void StepLongitude(float d) { SetLongitude(static_cast<float>(longitude + d)); }
  void StepUtcOffset(float d) { SetUtcOffset(static_cast<float>(utcOffset + d)); }
  void StepHeading(float d) { SetHeading(static_cast<float>(heading + d)); }
  void StepDay(int d);
  void StepMonth(int d) { SetMonth((month - 1 + d + 1200) % 12 + 1); }
  void StepTerraceWidth(float d) { SetTerraceWidth(terrace_.width + d); }
  void StepTerraceDepth(float d) { SetTerraceDepth(terrace_.depth + d); }
  // "Here": the place from the device, where it tells (the place line says what came back).
  void UseDeviceLocation();
  // "Compass": the heading follows the device's compass until pressed again or typed.
  void ToggleCompass();
  bool following_compass() const { return compass_; }

  // ---- what the study shows (valid while the panel is open with a product placed) ----
  SunPosition sun() const;
  const Terrace& terrace() const { return terrace_; }
  const Shade& shade() const { return shade_; }
  const std::vector<ShadeHour>& day_hours() const { return hours_; }
  const std::vector<Triangle>& casters() const { return casters_; }
  Vec3 north() const { return north_; }
  double wall_heading() const { return wall_heading_; }
  bool has_product() const { return has_product_; }
  std::optional<PictureShade> picture() const;

  void awake() override;
  void on_destroy() override;
  void update() override;
  // Recomputes now from the scene as it is (update does it while the panel is open).
  void refresh();

 private:
  void load_settings();
  void save_place();
  void fit_slider();
  // The parts of refresh(), in its order.
  void orient(Vec3 out, sv::ArTracking* tracking);
  void take_casters(sv::Node& model);
  void place_terrace(const sv::Node& model, Vec3 out, float floor_y);
  void redraw_day_chart();
  void write_texts();
  void draw_chart();
  void draw_outline();
  sv::DirectionalLight* light_ = nullptr;
  sv::Ref<sv::Node> outline_;
  std::vector<sv::Ref<sv::Node>> bars_;
  std::vector<Triangle> casters_;
  std::size_t casters_key_ = 0;
  std::string chart_key_;
  Terrace terrace_;
  Shade shade_;
  std::vector<ShadeHour> hours_;
  Vec3 north_{0, 0, 1};
  double wall_heading_ = 180;
  bool has_product_ = false;
  bool ready_ = false;
  bool compass_ = false;
  bool room_north_ = false;  // the tracking knows north: the wall's heading is the room's
  std::string place_note_;  // what the last "Here" said, shown on the place line until the place changes
};

}  // namespace sv::app
