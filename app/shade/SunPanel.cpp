/*
 * Works out how much of a terrace the placed product shades for a chosen place, date and time, and
 * shows it as texts, an hourly chart, a floor outline and a directional light. The setters only
 * change and clamp inputs; while the panel is shown, update() runs refresh(), which recomputes
 * everything in a fixed order: wall direction, north, product triangles, terrace, sun, shade. Each
 * step reads the fields the previous ones wrote. Place and heading persist in the settings store,
 * while date, time and terrace size do not.
 */
#include "app/shade/SunPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "app/shade/shadow_casters.h"
#include "app/workspace/ARController.h"
#include "app/workspace/PlaneHit.h"
#include "engine/ar/tracking.h"
#include "engine/assets/settings.h"
#include "engine/core/node.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/platform/location.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

namespace sv::app {

namespace {
// A surface facing up at least this large (square metres) is taken for the floor.
constexpr float kFloorArea = 2.0f;
}  // namespace
namespace {

// Returned by reference so that awake() and on_destroy() can assign the pointer through it.
SunPanel*& instance() {
  static SunPanel* p = nullptr;
  return p;
}

// Whole numbers in the settings store: millidegrees and minutes.
constexpr const char* kLatitude = "SUN_LATITUDE_MDEG";
constexpr const char* kLongitude = "SUN_LONGITUDE_MDEG";
// Minutes hold quarter-hour offsets exactly: 5.75 hours is stored as 345.
constexpr const char* kOffset = "SUN_UTC_OFFSET_MIN";
constexpr const char* kHeading = "SUN_HEADING_MDEG";

int days_in_month(int year, int month) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is a leap year, 2100 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : d[std::clamp(month, 1, 12) - 1];
}

const char* month_name(int m) {
  static const char* const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
  return names[std::clamp(m, 1, 12) - 1];
}

// Splits minutes since midnight into clock parts: 754.5 gives 12 h, 34 min and 30 s.
LocalTime local_time(int year, int month, int day, double minutes, double offset) {
  LocalTime t{year, month, day, 0, 0, 0, offset};
  const double whole = std::floor(minutes);
  t.hour = static_cast<int>(whole) / 60;
  t.minute = static_cast<int>(whole) % 60;
  t.second = (minutes - whole) * 60;
  return t;
}

// The result is in [0, 360). fmod keeps the sign of its input, so -30 stays -30 and needs the
// extra turn to become 330; 725 gives 5.
double wrap_degrees(double d) {
  d = std::fmod(d, 360.0);
  return d < 0 ? d + 360 : d;
}

}  // namespace

SunPanel* SunPanel::Instance() { return instance(); }

void SunPanel::awake() {
  instance() = this;
  light_ = &node().add_component<sv::DirectionalLight>();
  // The light stays off until refresh() finds a product and a sun above the horizon.
  light_->set_enabled(false);
  load_settings();
}

void SunPanel::on_destroy() {
  // Only the current instance withdraws the shade source, so a panel that has been replaced does
  // not remove its successor's.
  if (instance() == this) {
    instance() = nullptr;
    set_shade_source({});
  }
  // The outline is created as a node of its own in the scene, not under this panel, so it has to
  // be destroyed explicitly.
  if (sv::Node* o = outline_.get()) scene().destroy(*o);
}

// A missing key leaves the field's default. Dividing by 1000.0 and 60.0 keeps the fraction (52520
// becomes 52.52), and the clamps hold values from the store within range.
void SunPanel::load_settings() {
  sv::SettingsStore& s = sv::settings();
  if (s.has_key(kLatitude)) latitude = std::clamp(s.get_int(kLatitude) / 1000.0, -90.0, 90.0);
  if (s.has_key(kLongitude)) longitude = std::clamp(s.get_int(kLongitude) / 1000.0, -180.0, 180.0);
  if (s.has_key(kOffset)) utcOffset = std::clamp(s.get_int(kOffset) / 60.0, -14.0, 14.0);
  if (s.has_key(kHeading)) heading = wrap_degrees(s.get_int(kHeading) / 1000.0);
}

// Rounds to the nearest stored unit, so an offset of 5.5 hours becomes 330. The results are
// ignored: if a write fails, the values still apply for this session.
void SunPanel::save_place() {
  sv::SettingsStore& s = sv::settings();
  (void)s.set_int(kLatitude, static_cast<int>(std::lround(latitude * 1000)));
  (void)s.set_int(kLongitude, static_cast<int>(std::lround(longitude * 1000)));
  (void)s.set_int(kOffset, static_cast<int>(std::lround(utcOffset * 60)));
  (void)s.set_int(kHeading, static_cast<int>(std::lround(heading * 1000)));
}

// When a panel node is wired, its own active flag is the truth, even if something else switched
// it; ready_ stands in when there is none.
bool SunPanel::shown() const { return panel ? panel->active_self() : ready_; }

void SunPanel::Toggle() { Show(!shown()); }

void SunPanel::Show(bool on) {
  if (sv::Node* p = panel.get()) p->set_active(on);
  ready_ = on;
  if (on) {
    // The source captures this panel, which is why hiding and destroying it both withdraw the
    // source. Refreshing at once spares the user a frame of old values.
    set_shade_source([this] { return picture(); });
    refresh();
  } else {
    if (instance() == this) set_shade_source({});
    // The light and the outline are not covered by the panel node's active flag, so they are
    // switched off separately.
    if (light_) light_->set_enabled(false);
    if (sv::Node* o = outline_.get()) o->set_active(false);
  }
}

void SunPanel::UseDeviceLocation() {
  // The answer may come frames later (the browser asks the user): the panel may be gone by
  // then, so it is looked up again.
  sv::request_location([](sv::LocationStatus status, sv::GeoPosition where) {
    SunPanel* p = SunPanel::Instance();
    if (!p) return;
    if (status == sv::LocationStatus::found) {
      p->SetLatitude(static_cast<float>(where.latitude));
      p->SetLongitude(static_cast<float>(where.longitude));
      // Has to follow the two setters, because each of them clears the note.
      p->place_note_ = "from this device";
    } else if (status == sv::LocationStatus::denied) {
      p->place_note_ = "location not allowed";
    } else if (status == sv::LocationStatus::timed_out) {
      p->place_note_ = "no answer from the device";
    } else {
      p->place_note_ = "this device does not tell";
    }
    // Written directly because update() does nothing while the panel is hidden. After a failed
    // request the coordinates are unchanged and only the note differs.
    p->write_texts();
  });
}

void SunPanel::ToggleCompass() {
  compass_ = !compass_;
  // Readings change the heading on each update, so it is saved once, when the compass is switched
  // off.
  if (compass_) sv::start_compass();
  else save_place();
}

void SunPanel::SetLatitude(float v) {
  // The note describes where the coordinates came from, and a new value makes it untrue.
  place_note_.clear();
  latitude = std::clamp(static_cast<double>(v), -89.9, 89.9);
  save_place();
  // Sunrise and sunset depend on the place, the date and the UTC offset, so each setter of one of
  // these refits the slider.
  fit_slider();
}
void SunPanel::SetLongitude(float v) {
  place_note_.clear();
  longitude = std::clamp(static_cast<double>(v), -180.0, 180.0);
  save_place();
  fit_slider();
}
void SunPanel::SetUtcOffset(float v) {
  // Rounds to quarter hours before clamping: 5.6 times 4 is 22.4, which rounds to 22 and gives
  // 5.5.
  utcOffset = std::clamp(std::round(v * 4.0) / 4.0, -12.0, 14.0);
  save_place();
  fit_slider();
}
void SunPanel::SetHeading(float v) {
  compass_ = false;  // a typed heading is what the user wants, not the compass's
  heading = wrap_degrees(v);
  // No slider refit here: the wall's heading does not move sunrise or sunset.
  save_place();
}
void SunPanel::SetDay(int v) {
  // Limited by the month in force, so 31 in April becomes 30.
  day = std::clamp(v, 1, days_in_month(year, month));
  fit_slider();
}
void SunPanel::StepDay(int d) {
  // Going back, the month changes first and its length is then added: 1 January less one day is
  // day 0, then 31 December. Going forward, the old month's length is taken off before the month
  // changes, so 32 January becomes 1 February. The year stays the same in both directions.
  day += d;
  while (day < 1) month = month == 1 ? 12 : month - 1, day += days_in_month(year, month);
  while (day > days_in_month(year, month)) day -= days_in_month(year, month), month = month == 12 ? 1 : month + 1;
  fit_slider();
}
void SunPanel::SetMonth(int v) {
  month = std::clamp(v, 1, 12);
  // Keeps the date valid when the new month is shorter: 31 May becomes 30 June.
  day = std::min(day, days_in_month(year, month));
  fit_slider();
}
// Allows the whole day, up to minute 1439; the next fit_slider() narrows it to daylight.
void SunPanel::SetTime(float m) { minutes = std::clamp(static_cast<double>(m), 0.0, 24 * 60 - 1.0); }
void SunPanel::SetTerraceWidth(float m) { terraceWidth = std::clamp(m, 0.5f, 30.0f); }
void SunPanel::SetTerraceDepth(float m) { terraceDepth = std::clamp(m, 0.5f, 30.0f); }

// The slider spans the day's sunrise to sunset; the time stays inside it.
void SunPanel::fit_slider() {
  const SunDay d = sun_day({latitude, longitude}, year, month, day, utcOffset);
  // A missing sunrise or sunset falls back to the start or end of the day, which suits a sun that
  // never sets. When it never rises, both ends become 720 and the time is pinned to noon.
  double from = d.sunrise_minutes.value_or(0), to = d.sunset_minutes.value_or(24 * 60 - 1);
  if (d.down_all_day) from = to = 12 * 60;
  minutes = std::clamp(minutes, from, to);
  if (sv::ui::Slider* s = timeSlider.get()) {
    s->set_whole_numbers(false);
    s->set_min_value(static_cast<float>(from));
    s->set_max_value(static_cast<float>(to));
    // Set without notifying, so that moving the handle from code is not reported as a change made
    // by the user.
    s->set_value_without_notify(static_cast<float>(minutes));
  }
}

SunPosition SunPanel::sun() const {
  return sun_position({latitude, longitude}, local_time(year, month, day, minutes, utcOffset));
}

void SunPanel::update() {
  if (!shown()) return;
  // The compass gives the direction the device points, taken to be towards the wall, while heading
  // is the way the wall faces. A reading of 270 therefore gives 450, wrapped to 90. Without a
  // reading the last heading stays.
  if (compass_)
    if (auto h = sv::compass_heading()) heading = wrap_degrees(*h + 180);  // saved when it stops
  refresh();
}

namespace {

// The placement looks into the surface (its content's forward): the wall's outward
// normal is the other way, level.
Vec3 outward(const sv::Node& facing) {
  Vec3 out = facing.transform().rotation() * Vec3(0, 0, -1);
  out.y = 0;
  // Flattening a direction that points almost straight up or down leaves nearly nothing to
  // normalise, so a fixed level direction is used instead.
  return glm::length(out) > 1e-4f ? glm::normalize(out) : Vec3(0, 0, 1);
}

// The terrace lies on the floor: a surface facing up as large as a floor (a table top or a
// couch seat found first is not where the shade falls), the lowest of them; before one is
// found, the foot of the walls found; else the lowest surface facing up.
float floor_height(sv::ArTracking* tracking) {
  float floor_y = 0;
  bool have_floor = false, have_foot = false, have_any = false;
  float foot_y = 0, any_y = 0;
  if (tracking)
    for (const sv::ArPlane& p : tracking->planes()) {
      if (p.alignment == sv::PlaneAlignment::horizontal_up) {
        // A surface of 1.6 by 1.4 m (2.24 square metres) counts as floor; one of 1.2 by 0.8 m is
        // only remembered as a last resort.
        if (p.size.x * p.size.y >= kFloorArea && (!have_floor || p.center.y < floor_y))
          floor_y = p.center.y, have_floor = true;
        if (!have_any || p.center.y < any_y) any_y = p.center.y, have_any = true;
      } else if (p.alignment == sv::PlaneAlignment::vertical) {
        // A wall plane's size.y is its height, so a centre at 1.3 m and a height of 2.6 m put the
        // foot at 0.
        const float foot = p.center.y - 0.5f * p.size.y;
        if (!have_foot || foot < foot_y) foot_y = foot, have_foot = true;
      }
    }
  // With no tracking, or no usable planes, the floor is taken to be at height 0.
  if (!have_floor) floor_y = have_foot ? foot_y : have_any ? any_y : 0.0f;
  return floor_y;
}

}  // namespace

void SunPanel::refresh() {
  ARController* c = ARController::Instance();
  sv::Node* model = c ? c->activeObj() : nullptr;
  has_product_ = model && model->active_in_hierarchy();
  // Without a visible product, earlier results must not linger: the light and outline go off and
  // the shade is reset before the texts are written.
  if (!has_product_) {
    if (light_) light_->set_enabled(false);
    if (sv::Node* o = outline_.get()) o->set_active(false);
    shade_ = {};
    hours_.clear();
    write_texts();
    return;
  }
  // The placement's content gives the wall direction when there is one; otherwise the product's
  // own orientation has to serve.
  const sv::Node* facing = c->planeHit && c->planeHit->content() ? c->planeHit->content() : model;
  const Vec3 out = outward(*facing);
  sv::ArTracking* tracking = c->planeHit ? c->planeHit->tracking() : sv::current_tracking();
  // orient() sets north_, which the sun direction below needs, and place_terrace() measures the
  // triangles that take_casters() has just collected.
  orient(out, tracking);
  take_casters(*model);
  place_terrace(*model, out, floor_height(tracking));

  const SunPosition s = sun();
  const Vec3 to_sun = to_sun_in_world(s, north_);
  shade_ = shaded_share(casters_, terrace_, to_sun);
  if (light_) {
    // to_sun points at the sun, while the light's direction is the way the light travels, hence
    // the minus sign.
    light_->direction = -glm::normalize(to_sun);
    light_->set_enabled(s.elevation > 0);
  }
  redraw_day_chart();
  if (sv::Node* o = outline_.get()) o->set_active(true);
  write_texts();
}

// North from the room when the tracking knows it (the wall's heading follows), else from
// the wall's heading as set.
void SunPanel::orient(Vec3 out, sv::ArTracking* tracking) {
  const auto room_north = tracking ? tracking->north() : std::nullopt;
  room_north_ = room_north.has_value();
  if (auto n = room_north) {
    north_ = *n;
    // e is the level direction at azimuth 90. Using the parts of out along e and along north as
    // the atan2 arguments yields a compass bearing: a wall facing exactly that way gives atan2(1,
    // 0), which is 90 degrees.
    const SunDirection e = sun_direction({90, 0}, north_.x, north_.z);
    wall_heading_ = wrap_degrees(glm::degrees(std::atan2(out.x * e.x + out.z * e.z, glm::dot(out, north_))));
  } else {
    // The reverse of the branch above: the heading is given and north follows from it.
    north_ = north_from_wall(out, heading);
    wall_heading_ = heading;
  }
}

void SunPanel::take_casters(sv::Node& model) {
  casters_ = shadow_casters(model);
  // Folds the triangle count and every vertex into one number, so a product that moves, opens or
  // changes size gives a new key without the old triangles being kept for comparison. The order of
  // the triangles matters too.
  std::size_t key = casters_.size();
  for (const Triangle& t : casters_)
    for (Vec3 p : {t.a, t.b, t.c}) key = key * 1000003u ^ std::hash<float>()(p.x + 3 * p.y + 7 * p.z);
  casters_key_ = key;
}

// The terrace: centred on the product along the wall, from the wall (where the product's
// back is) out; as wide as the product, its projection plus a metre deep unless set.
void SunPanel::place_terrace(const sv::Node& model, Vec3 out, float floor_y) {
  // out is level and of unit length, so along is a level unit vector at right angles to it; for
  // out = (0, 0, 1) it is (1, 0, 0).
  const Vec3 along = glm::normalize(glm::cross(Vec3(0, 1, 0), out));
  // The limits start inverted, so the first vertex replaces all four of them.
  float a0 = 1e30f, a1 = -1e30f, o0 = 1e30f, o1 = -1e30f;
  for (const Triangle& t : casters_)
    for (Vec3 p : {t.a, t.b, t.c}) {
      a0 = std::min(a0, glm::dot(p, along)), a1 = std::max(a1, glm::dot(p, along));
      o0 = std::min(o0, glm::dot(p, out)), o1 = std::max(o1, glm::dot(p, out));
    }
  // Without triangles the inverted limits would survive, so the extent shrinks to the model's
  // position and the automatic terrace becomes 0.5 m wide and 1 m deep.
  if (casters_.empty()) a0 = a1 = glm::dot(model.transform().position(), along), o0 = o1 = glm::dot(model.transform().position(), out);
  const float width = terraceWidth > 0 ? terraceWidth : std::max(a1 - a0, 0.5f);
  // A product 4 m wide that reaches 3 m out gets a terrace of 4 by 4 m. A size above zero in
  // terraceWidth or terraceDepth overrides its own side only.
  const float depth = terraceDepth > 0 ? terraceDepth : (o1 - o0) + 1.0f;
  // Rebuilds a point from its two level coordinates: the middle of the product along the wall, and
  // its vertex nearest the wall in the outward direction.
  Vec3 base = along * ((a0 + a1) / 2) + out * o0;
  base.y = floor_y;
  terrace_ = Terrace::in_front_of(base, out, width, depth);
}

// The day's chart is worked out again only when what it depends on has changed.
void SunPanel::redraw_day_chart() {
  // The time of day is left out of the key because the chart covers the whole day, so dragging the
  // time slider does not recompute it. Printing with fixed decimals also makes tiny changes of
  // north or of the terrace compare equal.
  char chart_key[160];
  std::snprintf(chart_key, sizeof chart_key, "%zu %.4f %.4f %.2f %d %d %.3f %.3f %.3f %.3f %.3f %.3f", casters_key_, latitude,
                longitude, utcOffset, day, month, north_.x, north_.z, terrace_.origin.x, terrace_.origin.z, terrace_.width,
                terrace_.depth);
  if (chart_key_ == chart_key) return;
  chart_key_ = chart_key;
  hours_ = day_chart(casters_, terrace_, {latitude, longitude}, year, month, day, utcOffset, north_, 60);
  draw_chart();
  draw_outline();
}

void SunPanel::write_texts() {
  char buf[160];
  auto put = [](const sv::Ref<sv::ui::Text>& t, const char* s) {
    if (sv::ui::Text* x = t.get()) x->set_text(s);
  };
  // The sign is shown as a letter, so a longitude of -13.4 reads 13.40 with W. The note appears in
  // brackets only when there is one.
  std::snprintf(buf, sizeof buf, "%.2f\u00b0 %c  %.2f\u00b0 %c%s%s%s", std::fabs(latitude), latitude >= 0 ? 'N' : 'S',
                std::fabs(longitude), longitude >= 0 ? 'E' : 'W', place_note_.empty() ? "" : " (", place_note_.c_str(),
                place_note_.empty() ? "" : ")");
  put(placeText, buf);
  // A field being typed into keeps what the user is typing.
  auto field = [](const sv::Ref<sv::ui::InputField>& f, double v, const char* format) {
    sv::ui::InputField* x = f.get();
    if (!x || x->is_focused()) return;
    char b[32];
    std::snprintf(b, sizeof b, format, v);
    // Unchanged text is not set again, as this runs on every update.
    if (x->text() != b) x->set_text_without_notify(b);
  };
  field(latitudeField, latitude, "%.3f");
  field(longitudeField, longitude, "%.3f");
  field(headingField, wall_heading_, "%.0f");
  // When tracking supplies north, the wall's heading is measured and a typed one would have no
  // effect, so the field is locked.
  if (sv::ui::InputField* h = headingField.get()) h->set_interactable(!room_north_);
  std::snprintf(buf, sizeof buf, "UTC %+.2g h", utcOffset);
  put(offsetText, buf);
  std::snprintf(buf, sizeof buf, "Wall faces %.0f\u00b0", wall_heading_);
  put(headingText, buf);
  std::snprintf(buf, sizeof buf, "%d %s", day, month_name(month));
  put(dateText, buf);
  const SunPosition s = sun();
  std::snprintf(buf, sizeof buf, "%s  sun %.0f\u00b0 up, %.0f\u00b0", clock_text(minutes).c_str(), s.elevation, s.azimuth);
  put(timeText, buf);
  std::snprintf(buf, sizeof buf, "Terrace %.1f \u00d7 %.1f m", terrace_.width, terrace_.depth);
  put(terraceText, buf);
  if (!has_product_)
    std::snprintf(buf, sizeof buf, "Place a product first");
  else if (shade_.sun_down)
    std::snprintf(buf, sizeof buf, "The sun is down");
  else if (shade_.wall_shades)
    std::snprintf(buf, sizeof buf, "The wall shades the terrace");
  else
    std::snprintf(buf, sizeof buf, "Shaded now: %d %%", static_cast<int>(std::lround(shade_.share * 100)));
  put(shadeText, buf);
}

// One bar an hour, as tall as the share shaded then (the wall's shade counts as full).
void SunPanel::draw_chart() {
  sv::Node* parent = chart.get();
  if (!parent) return;
  const std::size_t n = hours_.size();
  // Bars are reused: missing ones are added here, and the loop below hides any beyond n instead of
  // destroying them.
  while (bars_.size() < n) {
    sv::Node& b = scene().create_node("Bar" + std::to_string(bars_.size()), parent);
    b.add_component<sv::ui::RectTransform>();
    auto& img = b.add_component<sv::ui::Image>();
    img.color = Color{0.98f, 0.76f, 0.25f, 1};
    img.raycast_target = false;
    bars_.emplace_back(&b);
  }
  for (std::size_t i = 0; i < bars_.size(); ++i) {
    sv::Node* b = bars_[i].get();
    if (!b) continue;
    b->set_active(i < n);
    if (i >= n) continue;
    const Shade& s = hours_[i].shade;
    // The wall's shade is tested first, so it counts as full height before the sun-down and share
    // cases are considered.
    const float h = s.wall_shades ? 1.0f : s.sun_down ? 0.0f : s.share;
    auto* rt = b->get_component<sv::ui::RectTransform>();
    // Anchors are fractions of the chart: with 12 hours, bar 3 runs from 0.25 to 0.333 of the
    // width. n cannot be zero here, since i < n has been checked.
    const float x0 = static_cast<float>(i) / static_cast<float>(n), x1 = static_cast<float>(i + 1) / static_cast<float>(n);
    rt->anchor_min = {x0, 0};
    // A minimum of 2 % keeps an hour without shade visible as a thin line; the negative width
    // below leaves a gap between neighbouring bars.
    rt->anchor_max = {x1, std::max(h, 0.02f)};
    rt->size_delta = {-2, 0};
    rt->anchored_position = {0, 0};
  }
}

// A band of 3 cm round the terrace, a few millimetres above the floor (no shadow of its own).
void SunPanel::draw_outline() {
  // The node, mesh and material are made once, on first use; later calls only replace the mesh's
  // contents.
  if (!outline_) {
    sv::Node& o = scene().create_node("TerraceOutline");
    o.add_component<sv::MeshFilter>().mesh = std::make_shared<sv::Mesh>("TerraceOutline");
    auto& r = o.add_component<sv::MeshRenderer>();
    auto m = std::make_shared<sv::Material>(sv::find_shader("Unlit/Color"), "TerraceOutline");
    m->set_color(Color{0.98f, 0.76f, 0.25f, 1});
    r.set_shared_material(m);
    outline_ = &o;
  }
  sv::Mesh* mesh = outline_->get_component<sv::MeshFilter>()->mesh.get();
  const Terrace& t = terrace_;
  const float w = 0.03f, lift = 0.004f;
  const Vec3 up{0, lift, 0};
  // The corners are listed in order round the terrace, so each one and the next, wrapping from the
  // last to the first, form an edge.
  const Vec3 c[4] = {t.corner(0, 0), t.corner(t.width, 0), t.corner(t.width, t.depth), t.corner(0, t.depth)};
  std::vector<Vec3> pos, nor;
  std::vector<std::uint32_t> idx;
  for (int i = 0; i < 4; ++i) {
    const Vec3 a = c[i] + up, b = c[(i + 1) % 4] + up;
    // side is level, at right angles to the edge and half the band's width, so the band reaches
    // 1.5 cm to either side of the edge.
    const Vec3 side = glm::normalize(glm::cross(Vec3(0, 1, 0), b - a)) * (w / 2);
    const auto first = static_cast<std::uint32_t>(pos.size());
    for (Vec3 p : {a - side, b - side, b + side, a + side}) pos.push_back(p), nor.push_back({0, 1, 0});
    // Each quad is indexed twice with opposite winding, so it has a front face from above and from
    // below. Adding first points the indices at this edge's own four vertices.
    for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u, 0u, 2u, 1u, 0u, 3u, 2u}) idx.push_back(first + k);
  }
  mesh->set_positions(std::move(pos));
  mesh->set_normals(std::move(nor));
  mesh->set_indices(std::move(idx));
}

std::optional<PictureShade> SunPanel::picture() const {
  // No value while the panel is hidden or no product is placed, so a picture taken then carries no
  // shade data.
  if (!shown() || !has_product_) return std::nullopt;
  PictureShade p;
  p.latitude = latitude;
  p.longitude = longitude;
  // Rounded to a tenth of a degree: 187.46 becomes 187.5.
  p.heading = std::round(wall_heading_ * 10) / 10;
  p.day = day;
  p.month = month;
  p.time = clock_text(minutes);
  p.utcOffset = utcOffset;
  // The wall's shade counts as 100 %, as it does in the chart.
  p.sharePercent = shade_.wall_shades ? 100 : static_cast<int>(std::lround(shade_.share * 100));
  p.terraceWidthM = terrace_.width;
  p.terraceDepthM = terrace_.depth;
  return p;
}

void SunPanel::reflect(sv::TypeBuilder<SunPanel>& t) {
  t.field("panel", &SunPanel::panel)
      .field("placeText", &SunPanel::placeText)
      .field("offsetText", &SunPanel::offsetText)
      .field("headingText", &SunPanel::headingText)
      .field("dateText", &SunPanel::dateText)
      .field("timeText", &SunPanel::timeText)
      .field("terraceText", &SunPanel::terraceText)
      .field("shadeText", &SunPanel::shadeText)
      .field("timeSlider", &SunPanel::timeSlider)
      .field("chart", &SunPanel::chart)
      .field("latitudeField", &SunPanel::latitudeField)
      .field("longitudeField", &SunPanel::longitudeField)
      .field("headingField", &SunPanel::headingField)
      .handler("UseDeviceLocation", &SunPanel::UseDeviceLocation)
      .handler("ToggleCompass", &SunPanel::ToggleCompass)
      .handler("Toggle", &SunPanel::Toggle)
      .handler("SetLatitude", &SunPanel::SetLatitude)
      .handler("SetLongitude", &SunPanel::SetLongitude)
      .handler("SetUtcOffset", &SunPanel::SetUtcOffset)
      .handler("SetHeading", &SunPanel::SetHeading)
      .handler("SetDay", &SunPanel::SetDay)
      .handler("SetMonth", &SunPanel::SetMonth)
      .handler("SetTime", &SunPanel::SetTime)
      .handler("OnTimeChanged", &SunPanel::OnTimeChanged)
      .handler("SetTerraceWidth", &SunPanel::SetTerraceWidth)
      .handler("SetTerraceDepth", &SunPanel::SetTerraceDepth)
      .handler("StepLatitude", &SunPanel::StepLatitude)
      .handler("StepLongitude", &SunPanel::StepLongitude)
      .handler("StepUtcOffset", &SunPanel::StepUtcOffset)
      .handler("StepHeading", &SunPanel::StepHeading)
      .handler("StepDay", &SunPanel::StepDay)
      .handler("StepMonth", &SunPanel::StepMonth)
      .handler("StepTerraceWidth", &SunPanel::StepTerraceWidth)
      .handler("StepTerraceDepth", &SunPanel::StepTerraceDepth);
}

}  // namespace sv::app
