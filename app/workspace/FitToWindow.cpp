/*
 * Sizes and centres a wall product on a window that is either detected or tapped out by the user.
 * Each frame update() looks for a window near the product, switches the two buttons and, while
 * measuring, hands taps to MeasureTap. Fit and the second accepted tap both end in FitTo, which
 * computes the sides with FitSide, moves the sliders and starts Centre to hold the resizing model
 * on the window's middle. Measure fixes the wall that MeasureTap and Mark work on; StopMeasuring
 * drops the corners and marks.
 */
#include "app/workspace/FitToWindow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "app/workspace/DisableBounding.h"
#include "app/workspace/PlaneHit.h"
#include "engine/ar/camera.h"
#include "engine/ar/room.h"
#include "engine/ar/session.h"
#include "engine/render/primitives.h"
#include "engine/core/scene.h"
#include "engine/platform/input.h"
#include "engine/core/node.h"
#include "engine/core/registry.h"
#include "engine/render/renderer.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace sv::app {

namespace {

constexpr float kOnWall = 0.10f;     // metres off a wall's plane a product may stand and be on it
constexpr float kCentreTime = 1.0f;  // seconds the product is kept centred while it resizes

// Whole centimetres, truncated as the size label truncates.
std::string Centimetres(float cm) { return std::to_string(static_cast<int>(cm)); }

// The drawn extent of a model, without the helper boxes that are not part of the product.
bool DrawnBounds(sv::Node& root, sv::Bounds& out) {
  bool any = false;
  for (sv::Renderer* r : root.get_components_in_children<sv::Renderer>()) {
    if (!r->visible()) continue;
    bool helper = false;
    // The walk goes up to and including root, so a marker on an ancestor inside the model excludes
    // the whole branch below it.
    for (sv::Node* n = &r->node(); n && n != root.parent(); n = n->parent())
      if (n->get_component<DisableBounding>()) helper = true;
    if (helper) continue;
    sv::Bounds b = r->bounds();
    // The first box is assigned, not merged, since whatever out held before would stretch the
    // result.
    if (!any) out = b;
    else out.encapsulate(b);
    any = true;
  }
  return any;
}

sv::ArTracking* Tracking() {
  // Prefers the session PlaneHit raycasts with, so windows and placement are read from the same
  // tracking.
  if (PlaneHit* hit = PlaneHit::Instance())
    if (sv::ArSession* s = hit->m_RaycastManager.get()) return s->service();
  return sv::current_tracking();
}

}  // namespace

bool FindWindow(const sv::ArTracking& tracking, sv::Vec3 point, float reach, WindowOnWall& out) {
  bool found = false;
  for (const sv::ArPlane& p : tracking.planes()) {
    if (p.alignment != sv::PlaneAlignment::vertical || p.regions.empty()) continue;
    if (std::abs(glm::dot(point - p.pose.position, p.normal)) > kOnWall) continue;
    const sv::Vec3 l = p.pose.to_local(point);
    const sv::Vec2 q(l.x, l.z);
    for (const sv::ArPlaneRegion& r : p.regions) {
      if (r.kind != "window") continue;
      // Per axis, how far q lies beyond the frame, and 0 inside it. For a frame from (0, 0) to (1,
      // 1) and q = (1.3, 0.4) this gives (0.3, 0), so d is 0.3 m.
      const sv::Vec2 outside = glm::max(glm::max(r.lo - q, q - r.hi), sv::Vec2(0));
      const float d = glm::length(outside);
      // On equal distances the region found first stays; out is untouched until a region
      // qualifies.
      if (d > reach || (found && d >= out.distance)) continue;
      out = {p.pose, r.lo, r.hi, d};
      found = true;
    }
  }
  return found;
}

FittedSide FitSide(float windowCm, float overlapCm, int minCm, int maxCm) {
  FittedSide s;
  const float want = windowCm + overlapCm;
  // Half a centimetre of slack: with a maximum of 200, a wanted 200.4 is clamped without being
  // reported, 200.6 is reported.
  s.overMax = want > static_cast<float>(maxCm) + 0.5f;
  s.underMin = want < static_cast<float>(minCm) - 0.5f;
  // std::clamp requires a low bound no greater than the high one, hence the max of both limits.
  s.centimetres = std::clamp(want, static_cast<float>(minCm), static_cast<float>(std::max(minCm, maxCm)));
  // With limits 40 to 200, a 120 cm window and 10 cm overlap want 130, so raw is 90 / 160 =
  // 0.5625. Equal limits leave no range to divide by and give 0.
  s.raw = maxCm > minCm ? (s.centimetres - static_cast<float>(minCm)) / static_cast<float>(maxCm - minCm) : 0;
  return s;
}

FitOverlap FitToWindow::OverlapFor(const std::string& modelName) const {
  for (const FitOverlap& o : overlaps)
    if (o.objName == modelName) return o;
  return FitOverlap{};
}

// Find and WallUnderProduct dereference Tracking() and the PlaneHit instance without checks of
// their own, so they must ask this first.
bool FitToWindow::WallProductPlaced() const {
  ARController* c = ARController::Instance();
  PlaneHit* hit = PlaneHit::Instance();
  return c && c->item && c->item->alignment == "vertical" && c->res && hit && hit->m_Content && Tracking();
}

bool FitToWindow::Find(WindowOnWall& out) const {
  if (!WallProductPlaced()) return false;
  return FindWindow(*Tracking(), PlaneHit::Instance()->m_Content->transform().position(), reach, out);
}

// The detected wall the product stands on; where none is tracked there, the wall the
// placement faced (the content looks into the surface).
bool FitToWindow::WallUnderProduct(sv::Pose& wall) const {
  if (!WallProductPlaced()) return false;
  const sv::Transform& t = PlaneHit::Instance()->m_Content->transform();
  const sv::Vec3 at = t.position();
  float best = kOnWall;
  bool found = false;
  for (const sv::ArPlane& p : Tracking()->planes()) {
    if (p.alignment != sv::PlaneAlignment::vertical) continue;
    const float d = std::abs(glm::dot(at - p.pose.position, p.normal));
    if (d <= best) wall = p.pose, best = d, found = true;
  }
  if (found) return true;
  // Flattened to the horizontal, so the assumed wall is upright even when the content is tilted.
  // Content facing straight up or down leaves no direction to use.
  sv::Vec3 out = t.rotation() * sv::Vec3(0, 0, -1);
  out.y = 0;
  if (glm::length(out) < 1e-4f) return false;
  wall = {at, sv::plane_rotation_from_normal(glm::normalize(out))};
  return true;
}

void FitToWindow::update() {
  WindowOnWall w;
  const bool near = Find(w);
  // What the last fit said belongs to that window.
  if (!near && windowNear && note) note->set_text("");
  windowNear = near;
  if (fitButton && fitButton->active_self() != windowNear) fitButton->set_active(windowNear);
  const bool offerMeasure = !windowNear && WallProductPlaced();
  // Measuring ends as soon as a detected window turns up or the product is gone, because the
  // button that would stop it is hidden then.
  if (measuring && !offerMeasure) StopMeasuring("");
  if (measureButton && measureButton->active_self() != offerMeasure) measureButton->set_active(offerMeasure);
  if (!measuring) return;
  // Taps on the camera picture, not on the interface (the button that stops it, the panels).
  const sv::Input& in = sv::input();
  std::vector<sv::Vec2> taps;
  for (const sv::Touch& t : in.touches())
    if (t.phase == sv::TouchPhase::ended) taps.push_back(t.position);
  if (in.mouse_button_up(sv::MouseButton::left)) taps.push_back(in.mouse_position());
  // One frame can carry several taps and the second corner may end the measurement, so measuring
  // is tested again for each.
  for (sv::Vec2 p : taps)
    if (measuring && !sv::ui::raycast(scene(), p)) MeasureTap(p);
}

// The marks are separate scene nodes and would otherwise outlive the component.
void FitToWindow::on_destroy() { StopMeasuring(""); }

void FitToWindow::Measure() {
  if (measuring) return StopMeasuring("");
  // The wall is fixed here for the whole measurement, so both corners share one plane and one
  // coordinate system even if tracking adjusts its planes meanwhile.
  if (!WallUnderProduct(measureWall_)) return;
  measuring = true;
  corners_.clear();
  if (measureNote) measureNote->set_text("Tap one corner of the window");
  if (measureLabel) measureLabel->set_text("Stop measuring");
}

void FitToWindow::StopMeasuring(std::string text) {
  measuring = false;
  corners_.clear();
  for (auto& m : marks_)
    if (sv::Node* n = m.get()) sv::destroy(*n);
  marks_.clear();
  if (measureNote) measureNote->set_text(std::move(text));
  if (measureLabel) measureLabel->set_text("Measure");
}

// A small square where a corner was tapped, a few millimetres in front of the wall.
void FitToWindow::Mark(sv::Vec3 at) {
  sv::Node& m = sv::create_primitive(sv::PrimitiveType::cube, scene(), nullptr);
  m.set_name("MeasureMark");
  if (auto* col = m.get_component<sv::Collider>()) sv::destroy_immediate(*col);
  // In wall space y points out of the wall, so up() is its normal and the cube's thin side lies
  // along it.
  m.transform().set_position(at + measureWall_.up() * 0.004f);
  m.transform().set_rotation(measureWall_.rotation);
  m.transform().set_local_scale({0.03f, 0.004f, 0.03f});
  marks_.emplace_back(&m);
}

void FitToWindow::MeasureTap(sv::Vec2 screen_point) {
  sv::ArTracking* tracking = Tracking();
  if (!tracking) return;
  const sv::Ray ray = tracking->camera().screen_point_to_ray(screen_point);
  const sv::Vec3 n = measureWall_.up();
  const float along = glm::dot(ray.direction, n);
  if (std::abs(along) < 1e-4f) return;  // looking along the wall: it is met nowhere
  // Ray and plane meet where the distance covered along the normal equals the camera's offset from
  // the wall. From 2 m in front, looking straight at it, that is -2 / -1, so t is 2 m.
  const float t = glm::dot(measureWall_.position - ray.origin, n) / along;
  if (t <= 0) return;  // behind the camera
  const sv::Vec3 hit = ray.origin + ray.direction * t;
  const sv::Vec3 l = measureWall_.to_local(hit);
  corners_.emplace_back(l.x, l.z);
  Mark(hit);
  if (corners_.size() == 1) {
    if (measureNote) measureNote->set_text("Now tap the opposite corner");
    return;
  }
  // Sorting per axis lets the corners be tapped in either order and on either diagonal.
  const sv::Vec2 lo = glm::min(corners_[0], corners_[1]), hi = glm::max(corners_[0], corners_[1]);
  if (hi.x - lo.x < 0.1f || hi.y - lo.y < 0.1f) {
    // Two taps on one edge, or the same corner twice: no window is that narrow.
    corners_.clear();
    for (auto& m : marks_)
      if (sv::Node* node = m.get()) sv::destroy(*node);
    marks_.clear();
    if (measureNote) measureNote->set_text("Those corners are too close: tap one corner of the window");
    return;
  }
  WindowOnWall w{measureWall_, lo, hi, 0};
  // FitTo runs first; its text then replaces the tapping hint.
  StopMeasuring(FitTo(w));
}

void FitToWindow::Fit() {
  WindowOnWall w;
  if (!Find(w)) return;
  const std::string text = FitTo(w);
  if (note) note->set_text(text);
}

std::string FitToWindow::FitTo(const WindowOnWall& w) {
  ARController* c = ARController::Instance();
  if (!c || !c->item || !c->res) return "";
  const sv::app::item& it = *c->item;
  const FitOverlap o = OverlapFor(c->res->name());
  const sv::Vec2 cm = w.size() * 100.0f;
  const FittedSide width = FitSide(cm.x, o.width, it.minWidth, it.maxWidth);
  const FittedSide height = FitSide(cm.y, o.height, it.minHeight, it.maxHeight);
  auto slide = [](const sv::Ref<sv::Node>& n, float raw) {
    if (!n) return;
    if (auto* s = n->get_component_in_children<sv::ui::Slider>()) s->set_value(raw);
  };
  if (it.width) slide(c->widthSlider, width.raw);
  if (it.height && o.fitHeight) slide(c->heightSlider, height.raw);

  // What is said names the sides that were fitted: an awning keeps its projection.
  const bool tall = o.fitHeight && it.height;
  const std::string window = tall ? Centimetres(cm.x) + " x " + Centimetres(cm.y) + " cm" : Centimetres(cm.x) + " cm wide";
  auto limit = [&](int w, int h) {
    return tall ? std::to_string(w) + " x " + std::to_string(h) + " cm" : std::to_string(w) + " cm wide";
  };
  std::string text;
  // Too large is told first, so a window too wide yet too low reports the upper limit. Height
  // counts only when it is fitted.
  if (width.overMax || (tall && height.overMax))
    text = "The window is " + window + "; this product goes up to " + limit(it.maxWidth, it.maxHeight);
  else if (width.underMin || (tall && height.underMin))
    text = "The window is " + window + "; this product is at least " + limit(it.minWidth, it.minHeight);
  else
    text = "Fitted to the window: " + window;
  sv::start_routine(*this, Centre(w, tall));
  return text;
}

// The window is taken by value because a coroutine keeps its own copy of such a parameter, while
// the caller's local is gone once the routine has first been suspended.
sv::Routine FitToWindow::Centre(WindowOnWall w, bool upright) {
  // The model grows over the next frames (blend shapes, modules added by routines): follow it
  // until it has settled.
  const sv::Vec2 target((w.lo.x + w.hi.x) / 2, (w.lo.y + w.hi.y) / 2);
  for (float t = 0; t <= kCentreTime; t += 1.0f / 60) {
    ARController* c = ARController::Instance();
    PlaneHit* hit = PlaneHit::Instance();
    // Looked up again on each pass, because the product can be removed while the routine waits.
    if (!c || !c->res || !hit || !hit->m_Content) co_return;
    sv::Bounds b;
    if (DrawnBounds(*c->res, b)) {
      const sv::Vec3 l = w.wall.to_local(b.center);
      // A product that keeps its height (an awning over the window) is centred across only.
      const sv::Vec2 off(target.x - l.x, upright ? target.y - l.z : 0);
      // Only the offset within the wall is applied, so the distance from the wall stays as placed.
      // A centre at x = 0.8 with a target of 1.0 moves the content 0.2 m along right().
      sv::Transform& tr = hit->m_Content->transform();
      tr.set_position(tr.position() + w.wall.right() * off.x + w.wall.forward() * off.y);
    }
    co_await sv::wait_seconds(1.0f / 60);
  }
}

void FitToWindow::reflect(sv::TypeBuilder<FitToWindow>& t) {
  t.field("fitButton", &FitToWindow::fitButton, "the \"Fit to window\" button, shown while a window is near")
      .field("note", &FitToWindow::note, "tells what the last fit did")
      .field("reach", &FitToWindow::reach, "metres between the placement point and a window it fits")
      .field("overlaps", &FitToWindow::overlaps, "centimetres added to the window's size, by model name")
      .field("measureButton", &FitToWindow::measureButton,
             "\"Measure\" and its note, shown while a wall product has no window frame near")
      .field("measureNote", &FitToWindow::measureNote, "says which corner to tap, then what the fit did")
      .field("measureLabel", &FitToWindow::measureLabel, "the Measure button's caption")
      .state("windowNear", &FitToWindow::windowNear)
      .state("measuring", &FitToWindow::measuring)
      .handler("Fit", &FitToWindow::Fit)
      .handler("Measure", &FitToWindow::Measure);
}

void register_fit_to_window() { sv::register_component<FitToWindow>("FitToWindow"); }

}  // namespace sv::app
