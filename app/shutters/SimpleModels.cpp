#include "app/shutters/SimpleModels.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"

#include "app/shutters/sizing.h"
#include "app/workspace/ARController.h"
#include "app/workspace/AngleController.h"
#include "app/sizing/centimetres.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/time/clock.h"

namespace sv::app {
namespace {

constexpr const char* kSideOffset = "_SideOffsetX";

sv::MeshFilter* find_filter(sv::Node& n) {
  if (auto* f = n.get_component<sv::MeshFilter>()) return f;
  return n.get_component_in_children<sv::MeshFilter>(true);
}

// Measures the model and gives the size adapters their scales; the width in metres.
float measure(sv::Node& n, sv::Ref<sv::MeshFilter>& mf) {
  sv::MeshFilter* f = find_filter(n);
  mf = f;
  if (!f || !f->mesh) return 0;
  const sv::Vec3 size = f->mesh->bounds().size();
  SetSliderScales(size.x, size.y);
  return size.x;
}

// trunc((width + added) x 100) + " cm".
std::string width_label(float metres) { return WidthLabel(metres * 100.0f); }

void set_side_offset(const std::vector<std::shared_ptr<sv::Material>>& materials, float num) {
  for (auto& m : materials)
    if (m) m->set_float(kSideOffset, num);
}

}  // namespace

// ---- Basic ----

void Basic::reflect(sv::TypeBuilder<Basic>& t) {
  t.field("toSetSize", &Basic::toSetSize,
             "materials whose \"_SideOffsetX\" takes the added width (the shader moves the mesh's sides out)")
      .field("left", &Basic::left,
             "the left part the width moves out by half the added width")
      .field("right", &Basic::right,
             "the right part, as left")
      .field("curtain", &Basic::curtain,
             "the curtain Open gathers into the box above it and Close lets down (optional; without it the "
             "product does not open or close)")
      .field("rollSeconds", &Basic::rollSeconds, "how long the curtain takes to gather or come down")
      .state("wnum", &Basic::wnum)
      .handler("SetWidth", &Basic::SetWidth);
}

void Basic::start() {
  subs_.Controller(this, &ARController::OnWidthSet, &Basic::SetWidth);
  sv::Node* l = sizing::need(left, "Basic.left");
  sv::Node* r = sizing::need(right, "Basic.right");
  leftO = l->transform().local_position();
  rightO = r->transform().local_position();
  nativeWidth_ = measure(node(), mf);
  if (toSetSize.empty())
    sv::log_warning("Basic on \"" + node().name() + "\": no toSetSize: its materials do not widen");
  mfs = sizing::filters_for_widening(node());
  for (auto& f : mfs)
    if (f) sizing::widen_bounds(*f);
  ShowSizeText(width_label(nativeWidth_ + wnum));  // the size it has, before any event
  if (curtain) {
    curtainPos_ = curtain->transform().local_position();
    curtainScale_ = curtain->transform().local_scale();
    // Its top and height in its own space, from what it draws; the box above hides a gathered
    // curtain as tall as the box itself.
    // From the vertices: the meshes' bounds are widened for the width's sake.
    bool any = false;
    sv::Bounds b{};
    for (const sv::MeshRenderer* r : curtain->get_components_in_children<sv::MeshRenderer>())
      if (const sv::Mesh* m = r->mesh()) {
        const sv::Mat4 to = curtain->transform().world_to_local() * r->node().transform().local_to_world();
        for (sv::Vec3 p : m->positions()) {
          const sv::Vec3 q(to * sv::Vec4(p, 1));
          if (!any) b = {q, sv::Vec3(0)}, any = true;
          b.encapsulate(q);
        }
      }
    const float height = any ? b.size().y : 0.0f;
    curtainOwnTop_ = any ? b.max().y : 0.0f;
    // The box is the model's first mesh (what the width is measured on).
    float box = 0;
    if (mf && mf->mesh && mf->mesh->vertex_count() > 0) {
      float lo = mf->mesh->positions()[0].y, hi = lo;
      for (sv::Vec3 p : mf->mesh->positions()) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
      box = hi - lo;
      // Gathered, it stacks up from the box's top down, inside the box.
      const sv::Mat4 to = curtain->transform().world_to_local() * mf->node().transform().local_to_world();
      curtainTop_ = sv::Vec3(to * sv::Vec4(0, hi, 0, 1)).y;
    } else {
      curtainTop_ = curtainOwnTop_;
    }
    gathered_ = height > 0 && box > 0 ? std::clamp(0.8f * box / height, 0.01f, 1.0f) : 0.05f;
    subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnOpenedEvent, &Basic::Opened);
    subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnClosedEvent, &Basic::Closed);
  }
}

void Basic::on_destroy() {
  subs_.RemoveAll();
}

void Basic::SetCurtain(float down) {
  down_ = std::clamp(down, 0.0f, 1.0f);
  if (!curtain) return;
  // The lamellas stack up: the curtain's top rises from where it hangs to the box's top as
  // the curtain squeezes to what the box hides.
  const float share = gathered_ + (1.0f - gathered_) * down_;
  const float top = curtainTop_ + (curtainOwnTop_ - curtainTop_) * down_;
  curtain->transform().set_local_scale({curtainScale_.x, curtainScale_.y * share, curtainScale_.z});
  curtain->transform().set_local_position(curtainPos_ +
                                          sv::Vec3(0, curtainScale_.y * (top - curtainOwnTop_ * share), 0));
}

void Basic::Opened() {
  stop_all_routines();
  sv::start_routine(*this, RollThenFinish(0.0f));
}

void Basic::Closed() {
  stop_all_routines();
  sv::start_routine(*this, RollThenFinish(1.0f));
}

sv::Routine Basic::RollThenFinish(float to) {
  const float from = down_;
  const float seconds = std::max(rollSeconds, 0.0f);
  for (float t = 0; t < seconds;) {
    t += sv::clock().delta_time();
    SetCurtain(from + (to - from) * std::clamp(t / seconds, 0.0f, 1.0f));
    co_await sv::next_frame();
  }
  SetCurtain(to);
  // The finish signal after the last frame of the motion, as the other products give it.
  co_await FinishAfterHandshakeDelay();
}

void Basic::SetWidth(float num) {
  wnum = num;
  sizing::need(mf, "Basic.mf");
  // The width the model was made with, not its widened bounds: the label stays the product's
  // width however many events came before.
  ShowSizeText(width_label(nativeWidth_ + wnum));
  // The added width is shared by the two sides: each moves out by half of it.
  const float side = 0.5f * num;
  set_side_offset(toSetSize, side);
  if (left) left->transform().set_local_position(leftO - sv::Vec3(side, 0, 0));
  if (right) right->transform().set_local_position(rightO + sv::Vec3(side, 0, 0));
  for (auto& f : mfs)
    if (f) sizing::widen_bounds(*f);
}

// ---- travenox ----

void travenox::reflect(sv::TypeBuilder<travenox>& t) {
  t.field("toSetSize", &travenox::toSetSize,
          "materials whose \"_SideOffsetX\" takes the added width").state("wnum", &travenox::wnum).handler("SetWidth", &travenox::SetWidth);
}

void travenox::start() {
  subs_.Controller(this, &ARController::OnWidthSet, &travenox::SetWidth);
  nativeWidth_ = measure(node(), mf);
  if (toSetSize.empty())
    sv::log_warning("travenox on \"" + node().name() + "\": no toSetSize: it sizes nothing");
  ShowSizeText(width_label(nativeWidth_ + wnum));  // the size it has, before any event
}

void travenox::on_destroy() {
  subs_.RemoveAll();
}

void travenox::SetWidth(float num) {
  wnum = num;
  sizing::need(mf, "travenox.mf");
  ShowSizeText(width_label(nativeWidth_ + wnum));
  set_side_offset(toSetSize, 0.5f * num);  // half the added width on each side
}

// ---- TravenoxControll ----

void TravenoxControll::reflect(sv::TypeBuilder<TravenoxControll>& t) {
  t.field("target", &TravenoxControll::target,
             "the node the angle control raises")
      .field("leg", &TravenoxControll::leg,
             "the leg whose blend shape 1 the angle stretches")
      .field("minBlend", &TravenoxControll::minBlend,
             "the leg's weight at the lowest angle")
      .field("maxBlend", &TravenoxControll::maxBlend,
             "the leg's weight at the highest angle")
      .field("minHeight", &TravenoxControll::minHeight,
             "target's height (metres) at the lowest angle")
      .field("maxHeight", &TravenoxControll::maxHeight,
             "target's height at the highest angle")
      .handler("OnAngleChanged", &TravenoxControll::OnAngleChanged);
}

void TravenoxControll::on_enable() {
  AngleController* a = AngleController::Instance();
  if (!a) {
    sizing::null_reference("AngleController.Instance");
  }
  a->Init(0, 1, 0, false);
  // Joined once however often the model is shown again, so that one leaving removes it.
  subs_.On(*a, &AngleController::OnAngleChanged, this, &TravenoxControll::OnAngleChanged);
}

void TravenoxControll::on_destroy() {
  subs_.RemoveAll();
  AngleController* a = AngleController::Instance();
  if (a && a->angleUI) a->angleUI->set_active(false);
}

void TravenoxControll::OnAngleChanged(float percent) {
  const float t = std::clamp(percent, 0.0f, 1.0f);
  if (auto* n = sizing::need(target, "TravenoxControll.target")) {
    const sv::Vec3 p = n->transform().local_position();
    n->transform().set_local_position({p.x, minHeight + t * (maxHeight - minHeight), p.z});
  }
  if (auto* l = sizing::need(leg, "TravenoxControll.leg")) l->set_blend_shape_weight(1, minBlend + t * (maxBlend - minBlend));
}

}  // namespace sv::app
