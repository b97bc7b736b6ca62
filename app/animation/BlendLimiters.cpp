/*
 * Turns a width fraction into blend-shape weights, or into a y scale, and folds the mesh to a
 * closed pose and back. Width stores the fraction and offset, ApplyRow interpolates a table row
 * with them, and Weight is the common gate to the mesh. While a fold runs, Weight changes the
 * fold's target instead of the mesh for shapes 0 and 2, so sizing and folding do not fight over
 * the same weights. Closed holds back Width and Height between CloseAnim and OpenAnim.
 */
#include "app/animation/BlendLimiters.h"

#include <algorithm>

#include "app/sizing/centimetres.h"
#include "app/workspace/ResizeContainer.h"
#include "engine/core/math.h"
#include "engine/core/log.h"
#include "engine/render/renderer.h"
#include "engine/time/clock.h"

namespace sv::app {

namespace {
float clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }
}  // namespace

void BlendLimiters::Data::reflect(sv::Fields<Data>& f) {
  f.field("id", &Data::id).field("from", &Data::from).field("to", &Data::to);
}

void BlendLimiters::reflect(sv::TypeBuilder<BlendLimiters>& t) {
  t.field("min", &BlendLimiters::min, "shape 0's weight at width fraction 0 (linear sizing)")
      .field("max", &BlendLimiters::max, "shape 0's weight at width fraction 1")
      .field("useScale", &BlendLimiters::useScale, "size by the node's y scale from min to max instead of a shape")
      .field("data", &BlendLimiters::data,
             "per arm step: the weights of shapes 0 and 2 at width fraction 0 (from) and 1 (to); the closed shape last")
      .field("closedByAnimation", &BlendLimiters::closedByAnimation,
             "the model's close clip furls this mesh: closing keeps its weights instead of jumping to the last row")
      .state("skinnedMeshRenderer", &BlendLimiters::skinnedMeshRenderer)
      .state("lastWidthPercent", &BlendLimiters::lastWidthPercent)
      .state("lastOffset", &BlendLimiters::lastOffset)
      .state("firstBlendHeight", &BlendLimiters::firstBlendHeight)
      .state("secondBlendHeight", &BlendLimiters::secondBlendHeight)
      .state("Closed", &BlendLimiters::Closed)
      .handler("SetBlending", &BlendLimiters::SetBlending)
      .handler("Height", &BlendLimiters::Height)
      .handler("CloseAnim", &BlendLimiters::CloseAnim)
      .handler("OpenAnim", &BlendLimiters::OpenAnim);
}

void BlendLimiters::on_disable() {
  if (!gliding_) return;
  // Cleared before the two Weight calls, which would otherwise be able to store the values back
  // into glideTo_ instead of writing them to the mesh.
  gliding_ = false;
  Weight(0, glideTo_[0]);
  Weight(2, glideTo_[1]);
}

void BlendLimiters::start() { skinnedMeshRenderer = get_component<sv::BlendShapeRenderer>(); }

sv::BlendShapeRenderer* BlendLimiters::Mesh() {
  // A product may size its parts in the frame they were created, before this one started.
  if (!skinnedMeshRenderer) skinnedMeshRenderer = get_component<sv::BlendShapeRenderer>();
  return skinnedMeshRenderer.get();
}

void BlendLimiters::GlideTo(float first, float second) {
  // A fold already running is dropped, and the new one starts from the weights the mesh has at
  // this moment, so reversing halfway does not jump.
  stop_all_routines();
  gliding_ = false;
  sv::BlendShapeRenderer* r = Mesh();
  // Without a mesh or while inactive there is no fold to run, so the end pose is applied at once;
  // gliding_ is already false, which lets Weight through to the mesh.
  if (!r || !is_active_and_enabled()) {
    Weight(0, first);
    Weight(2, second);
    return;
  }
  glideTo_[0] = first;
  glideTo_[1] = second;
  gliding_ = true;
  sv::start_routine(*this, Glide(r->get_blend_shape_weight(0), r->get_blend_shape_weight(2)));
}

// The start weights are fixed for the whole fold, but glideTo_ is read again each frame, so a
// target changed by Weight is picked up on the next pass. From 0 to 80 with the target unchanged,
// the weight after 0.25 s is 20.
sv::Routine BlendLimiters::Glide(float from0, float from2) {
  for (float t = 0; t < kFoldSeconds;) {
    const float k = t / kFoldSeconds;
    if (sv::BlendShapeRenderer* r = Mesh()) {
      r->set_blend_shape_weight(0, lerp_unclamped(from0, glideTo_[0], k));
      r->set_blend_shape_weight(2, lerp_unclamped(from2, glideTo_[1], k));
    }
    co_await sv::next_frame();
    t += sv::clock().delta_time();
  }
  // The loop ends without writing the full target, so the last step is made here; gliding_ must be
  // false first for Weight to reach the mesh.
  gliding_ = false;
  Weight(0, glideTo_[0]);
  Weight(2, glideTo_[1]);
}

// During a fold, values for shapes 0 and 2 become its new end pose, stored in slots 0 and 1 of
// glideTo_. Other shapes are written directly even then.
void BlendLimiters::Weight(int shape, float value) {
  if (gliding_ && (shape == 0 || shape == 2) && is_active_and_enabled()) {
    glideTo_[shape == 0 ? 0 : 1] = value;
    return;
  }
  if (sv::BlendShapeRenderer* r = Mesh()) r->set_blend_shape_weight(shape, value);
}

const BlendLimiters::Data* BlendLimiters::Row(int index) {
  // A step the table does not cover, or a row with fewer than two weights, would read past
  // the model's data: it is reported and leaves the weights alone.
  if (index < 0 || static_cast<std::size_t>(index) >= data.size()) {
    sv::log_error("BlendLimiters on \"" + name() + "\": no table row " + std::to_string(index) + " (the table has " +
                  std::to_string(data.size()) + ")");
    return nullptr;
  }
  const Data& row = data[static_cast<std::size_t>(index)];
  if (row.from.size() < 2 || row.to.size() < 2) {
    sv::log_error("BlendLimiters on \"" + name() + "\": table row " + std::to_string(index) +
                  " needs two weights in from and in to");
    return nullptr;
  }
  return &row;
}

// With useScale the node's y scale carries the size and no weight is touched; x and z are set to
// 1.
void BlendLimiters::SetBlending(float percent) {
  if (useScale) {
    transform().set_local_scale({1, sv::lerp(min, max, percent), 1});
    return;
  }
  Weight(0, lerp_unclamped(min, max, percent));  // a raw width past 1 stretches on
}

void BlendLimiters::SetBlendingByIndex(int index, float percent) { Weight(index, lerp_unclamped(min, max, percent)); }

// The arguments are recorded before the Closed check, so a width that arrives while closed is
// there for the next ApplyRow.
void BlendLimiters::Width(float percent, int index, float offsetHeight) {
  lastWidthPercent = percent;
  lastOffset = offsetHeight;
  if (Closed) return;
  ApplyRow(index);
}

void BlendLimiters::Height(int index) {
  if (Closed) return;
  ApplyRow(index);
}

void BlendLimiters::ApplyRow(int index) {
  const Data* row = Row(index);
  if (!row) return;
  // Fractions outside 0..1 use the row's end values. With from {0, 10}, to {100, 50}, a fraction
  // of 0.25 and an offset of 5, shape 0 gets 25 + 5 = 30 and shape 2 gets 20.
  float p = clamp01(lastWidthPercent);
  firstBlendHeight = lerp_unclamped(row->from[0], row->to[0], p);
  secondBlendHeight = lerp_unclamped(row->from[1], row->to[1], p);
  Weight(0, firstBlendHeight + lastOffset);
  Weight(2, secondBlendHeight);
}

void BlendLimiters::CloseAnim() {
  if (ResizeContainer* rc = ResizeContainer::Instance()) rc->SetClickable(false);
  // Set before the early returns below, so sizing is held until OpenAnim even when the weights
  // stay as they are.
  Closed = true;
  if (closedByAnimation) return;
  if (data.empty()) {
    sv::log_error("BlendLimiters on \"" + name() + "\": no closed row (the table is empty)");
    return;
  }
  // The closed pose is the last row, index 3 in a table of four, and it is interpolated by the
  // remembered width like an open row.
  const Data* row = Row(static_cast<int>(data.size()) - 1);
  if (!row) return;
  float p = clamp01(lastWidthPercent);
  // firstBlendHeight and secondBlendHeight keep the open pose for OpenAnim.
  GlideTo(lerp_unclamped(row->from[0], row->to[0], p), lerp_unclamped(row->from[1], row->to[1], p));
}

void BlendLimiters::OpenAnim() {
  GlideTo(firstBlendHeight, secondBlendHeight);
  Closed = false;
  if (ResizeContainer* rc = ResizeContainer::Instance()) rc->SetClickable(true);
}

}  // namespace sv::app
