#include "app/workspace/FitToWindow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "app/workspace/DisableBounding.h"
#include "app/workspace/PlaneHit.h"
#include "engine/ar/session.h"
#include "engine/core/node.h"
#include "engine/core/registry.h"
#include "engine/render/renderer.h"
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
    for (sv::Node* n = &r->node(); n && n != root.parent(); n = n->parent())
      if (n->get_component<DisableBounding>()) helper = true;
    if (helper) continue;
    sv::Bounds b = r->bounds();
    if (!any) out = b;
    else out.encapsulate(b);
    any = true;
  }
  return any;
}

sv::ArTracking* Tracking() {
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
      const sv::Vec2 outside = glm::max(glm::max(r.lo - q, q - r.hi), sv::Vec2(0));
      const float d = glm::length(outside);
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
  s.overMax = want > static_cast<float>(maxCm) + 0.5f;
  s.underMin = want < static_cast<float>(minCm) - 0.5f;
  s.centimetres = std::clamp(want, static_cast<float>(minCm), static_cast<float>(std::max(minCm, maxCm)));
  s.raw = maxCm > minCm ? (s.centimetres - static_cast<float>(minCm)) / static_cast<float>(maxCm - minCm) : 0;
  return s;
}

FitOverlap FitToWindow::OverlapFor(const std::string& modelName) const {
  for (const FitOverlap& o : overlaps)
    if (o.objName == modelName) return o;
  return FitOverlap{};
}

bool FitToWindow::Find(WindowOnWall& out) const {
  ARController* c = ARController::Instance();
  PlaneHit* hit = PlaneHit::Instance();
  sv::ArTracking* tracking = Tracking();
  if (!c || !c->item || c->item->alignment != "vertical" || !c->res || !hit || !hit->m_Content || !tracking)
    return false;
  return FindWindow(*tracking, hit->m_Content->transform().position(), reach, out);
}

void FitToWindow::update() {
  WindowOnWall w;
  const bool near = Find(w);
  // What the last fit said belongs to that window.
  if (!near && windowNear && note) note->set_text("");
  windowNear = near;
  if (fitButton && fitButton->active_self() != windowNear) fitButton->set_active(windowNear);
}

void FitToWindow::Fit() {
  WindowOnWall w;
  ARController* c = ARController::Instance();
  if (!Find(w) || !c) return;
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
  if (width.overMax || (tall && height.overMax))
    text = "The window is " + window + "; this product goes up to " + limit(it.maxWidth, it.maxHeight);
  else if (width.underMin || (tall && height.underMin))
    text = "The window is " + window + "; this product is at least " + limit(it.minWidth, it.minHeight);
  else
    text = "Fitted to the window: " + window;
  if (note) note->set_text(text);
  sv::start_routine(*this, Centre(w, tall));
}

sv::Routine FitToWindow::Centre(WindowOnWall w, bool upright) {
  // The model grows over the next frames (blend shapes, modules added by routines): follow it
  // until it has settled.
  const sv::Vec2 target((w.lo.x + w.hi.x) / 2, (w.lo.y + w.hi.y) / 2);
  for (float t = 0; t <= kCentreTime; t += 1.0f / 60) {
    ARController* c = ARController::Instance();
    PlaneHit* hit = PlaneHit::Instance();
    if (!c || !c->res || !hit || !hit->m_Content) co_return;
    sv::Bounds b;
    if (DrawnBounds(*c->res, b)) {
      const sv::Vec3 l = w.wall.to_local(b.center);
      // A product that keeps its height (an awning over the window) is centred across only.
      const sv::Vec2 off(target.x - l.x, upright ? target.y - l.z : 0);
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
      .state("windowNear", &FitToWindow::windowNear)
      .handler("Fit", &FitToWindow::Fit);
}

void register_fit_to_window() { sv::register_component<FitToWindow>("FitToWindow"); }

}  // namespace sv::app
