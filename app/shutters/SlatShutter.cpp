#include "app/shutters/SlatShutter.h"

#include <algorithm>
#include <cmath>

#include "app/shutters/sizing.h"
#include "app/workspace/ARController.h"
#include "app/workspace/DisableBounding.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/primitives.h"
#include "engine/render/renderer.h"
#include "engine/time/clock.h"

namespace sv::app {
namespace {

constexpr const char* kPieceTag = "REDONY_ITEM";

// A divisor that is never zero: a collapsed box (no slat area) gives flat pieces, not
// infinite scales.
float safe(float v) { return std::abs(v) > 1e-6f ? v : 1.0f; }

// Height of a template's renderer bounds in world units (0 without a renderer).
sv::Renderer* renderer_of(sv::Node& n) { return n.get_component<sv::Renderer>(); }

// In a gathered pack a slat takes this share of its own height (it closes flat).
constexpr float kPackShare = 0.15f;

}  // namespace

int SlatShutter::PieceCount(float fit) {
  constexpr float kTolerance = 1e-3f;  // of a piece: far above float noise, far below a slat
  constexpr float kMost = 10000;
  if (!std::isfinite(fit) || fit <= kTolerance) return 0;
  return static_cast<int>(std::ceil(std::min(fit, kMost) - kTolerance));
}

float SlatShutter::metres_width() const { return RawToCentimetres(wnum, limits_.width) / 100.0f; }
float SlatShutter::metres_height() const { return RawToCentimetres(hnum, limits_.height) / 100.0f; }

sv::Vec3 SlatShutter::CalculateBounds() const {
  // A frame taller than the product leaves no slat area rather than a mirrored one.
  const float h = std::max(0.0f, metres_height() - topPadding - bottomPadding);
  const float x = rules_.boxFollowsWidth ? metres_width() - leftPadding - rightPadding
                                         : 1.0f - leftPadding - rightPadding;
  return {x, h, 1.0f};
}

sv::Vec3 SlatShutter::CalculatePosition() const {
  const float h = CalculateBounds().y;
  return {0.0f, -topPadding - 0.5f * h, backPadding};
}

void SlatShutter::ApplyBox() {
  if (!cube) return;
  cube->transform().set_local_scale(CalculateBounds());
  cube->transform().set_local_position(CalculatePosition());
}

void SlatShutter::start() {
  subs_.RawSizes(this, &SlatShutter::SetRAWWidth, &SlatShutter::SetRAWHeight, limits_);
  subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnClosedEvent, &SlatShutter::ClosedEnventListener);
  subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnOpenedEvent, &SlatShutter::OpenedEventListener);
  origPos = transform().local_position();
  if (rules_.recordsHiderShower) {
    const std::string t = rules_.type;
    sv::Node* h = sizing::need(hider, t + ".hider");
    sv::Node* s = sizing::need(shower, t + ".shower");
    orighPos = h->transform().local_position();
    origsPos = s->transform().local_position();
  }

  sv::Node& box = sv::create_primitive(sv::PrimitiveType::cube, scene(), &node());
  box.set_name("Layout");
  box.add_component<DisableBounding>();
  if (auto* col = box.get_component<sv::Collider>()) sv::destroy_immediate(*col);
  box.transform().set_local_position(sv::Vec3(0));
  box.transform().set_local_rotation(sv::Quat(1, 0, 0, 0));
  if (auto* r = box.get_component<sv::Renderer>()) r->set_enabled(false);
  cube = &box;
  ApplyBox();
  CreateShutter(rules_.rebuildRecalcWidth);

  // The size the model has now, not the item's largest.
  ShowSizeText(SizeLabel(wnum, hnum, limits_));
}

void SlatShutter::update() {
  ApplyBox();
  PoseRoll();
}

void SlatShutter::on_destroy() {
  subs_.RemoveAll();
}

void SlatShutter::SetRAWWidth(float num) {
  wnum = num;
  if (rules_.rebuildOnWidth) CreateShutter(false);
}

void SlatShutter::SetRAWHeight(float num) {
  hnum = num;
  CreateShutter(false);
}

void SlatShutter::CreateShutter(bool recalcWidth) {
  const std::string t = rules_.type;
  sv::Node* box = sizing::need(cube, t + ".cube");
  // The box takes the new size first, so the pieces are laid out for the height just chosen
  // (and not for the one of the last frame).
  ApplyBox();

  // Every product's pieces go: one product is shown at a time.
  for (sv::Node* n : scene().find_all_with_tag(kPieceTag)) sv::destroy(*n);
  pieces_.clear();
  posedOffset_ = -1;  // not posed yet: the first pose shows or hides every piece

  sv::Node* slat = sizing::need(shutterPrefab, t + ".shutterPrefab");
  sv::Renderer* slatRenderer = renderer_of(*slat);
  if (!slatRenderer) {
    sizing::null_reference(t + ".shutterPrefab renderer");
  }
  const float s = slatRenderer->bounds().size().y;
  float e = s;
  if (rules_.endPiece && endPrefab) {
    if (sv::Renderer* er = renderer_of(*endPrefab.get())) e = er->bounds().size().y;
  }

  const float boxHeight = box->transform().lossy_scale().y;
  const float q = boxHeight / safe(s + itemPadding) + static_cast<float>(rules_.extraPieces);
  const int count = PieceCount(q);
  float c = -0.5f;
  for (int i = 0; i < count; ++i) {
    const bool end = rules_.endPiece && i == 0;
    sv::Node* tmpl = end ? sizing::need(endPrefab, t + ".endPrefab") : slat;
    if (!tmpl) return;
    sv::Node& piece = sv::instantiate(*tmpl, box);
    // Tagged before anything below can fail, so the next rebuild removes it whatever happens.
    piece.set_tag(kPieceTag);
    shutter = &piece;
    const sv::Vec3 ts = piece.transform().local_scale();
    const sv::Vec3 world = box->transform().lossy_scale();
    const float hw = safe(world.y), dw = safe(world.z);
    const float sx = rules_.boxFollowsWidth ? 1.0f / safe(box->transform().local_scale().x) : 1.0f;
    piece.transform().set_local_scale({sx, ts.y / hw, ts.z / dw});
    if (rules_.bounding && lecOffset != 0) {
      const sv::Vec3 again = piece.transform().local_scale();
      piece.transform().set_local_scale({1.0f, again.y / hw, again.z / dw});
    }
    // The half height is a world length: in the box it is divided by the box's height.
    const float y = rules_.originAtRunningEdge ? c : c + 0.5f * s / hw;
    piece.transform().set_local_position({0.0f, y, 0.0f});
    if (rules_.widthShape) {
      auto* b = piece.get_component_in_children<sv::BlendShapeRenderer>(true);
      if (!b) {
        sizing::null_reference(t + " piece blend-shape mesh");
      }
      b->set_blend_shape_weight(0, wnum * 100.0f);
    }
    // The model's slat material (a colour pick paints it) reaches every piece.
    if (material)
      for (auto* r : piece.get_components_in_children<sv::Renderer>(true)) r->set_shared_material(material);
    if (recalcWidth) lastWidth = 1.0f / safe(box->transform().local_scale().x);
    pieces_.push_back({&piece, y, piece.transform().local_scale(), (end ? e : s) / hw});
    // The garage door's end piece advances by its own height; elsewhere it takes a slat's place.
    const float advance = end && rules_.originAtRunningEdge ? e : s;
    c += (advance + itemPadding) / safe(box->transform().lossy_scale().y);
  }
  PoseRoll();
}

std::vector<sv::Node*> SlatShutter::pieces() const {
  std::vector<sv::Node*> out;
  for (const Piece& p : pieces_)
    if (p.node && !p.node->destroy_pending()) out.push_back(p.node.get());
  return out;
}

int SlatShutter::visible_piece_count() const {
  int n = 0;
  for (const Piece& p : pieces_) {
    if (!p.node || p.node->destroy_pending()) continue;
    auto* r = p.node->get_component_in_children<sv::Renderer>(true);
    if (r && r->enabled()) ++n;
  }
  return n;
}

void SlatShutter::SetPieceShown(sv::Node& piece, bool shown) {
  for (auto* r : piece.get_components_in_children<sv::Renderer>(true)) r->set_enabled(shown);
}

void SlatShutter::PoseRoll() {
  if (!cube || pieces_.empty()) return;
  const float h = cube->transform().local_scale().y;
  const float o = h > 1e-6f ? std::clamp(yOffset / h, 0.0f, 1.0f) : 0.0f;
  if (o == posedOffset_) return;
  posedOffset_ = o;
  if (rules_.roll == RollLook::roll) {
    // The curtain slides up as a whole; what passes the top edge is inside the head box.
    // The piece crossing the edge shows only its part below it: no piece stands above the
    // box (the zebra's top band above its cassette).
    for (const Piece& p : pieces_) {
      if (!p.node) continue;
      const float y = p.y + o;
      const float bottom = rules_.originAtRunningEdge ? y : y - 0.5f * p.height;
      const float inside = p.height > 0 ? std::clamp((0.5f - bottom) / p.height, 0.0f, 1.0f) : 1.0f;
      p.node->transform().set_local_scale({p.scale.x, p.scale.y * (inside > 0 ? inside : 1.0f), p.scale.z});
      const float shownY = rules_.originAtRunningEdge || inside >= 1.0f ? y : bottom + 0.5f * p.height * inside;
      p.node->transform().set_local_position({0.0f, shownY, 0.0f});
      SetPieceShown(*p.node, bottom < 0.5f - 1e-5f);
    }
    // The rail under the fabric goes up with it: the curtain's rise in the box, carried into
    // the rail's parent. Fully up, the rail's top meets the box's top edge, under the head box.
    if (sv::Node* bar = bottomBar.get(); bar && bar->parent()) {
      const sv::Vec3 rise = sv::transform_vector(cube->transform().local_to_world(), {0.0f, o, 0.0f});
      bar->transform().set_local_position(sv::transform_vector(bar->parent()->transform().world_to_local(), rise));
    }
    return;
  }

  // The bottom bar rises by o and carries the slats it meets in a pack; the pack stops
  // under the head box.
  const std::size_t n = pieces_.size();
  const Piece& bar = pieces_.front();
  float packPitch = 0;  // a packed slat's height in box units
  for (std::size_t k = 1; k < n; ++k) packPitch = std::max(packPitch, pieces_[k].height * kPackShare);
  const float packHeight = packPitch * static_cast<float>(n - 1);
  const float barLow = bar.y - 0.5f * bar.height;
  const float barTopLimit = 0.5f - packHeight - bar.height;  // the bar's bottom at the highest
  const float barBottom = std::min(barLow + o, std::max(barLow, barTopLimit));
  const float rise = barBottom - barLow;
  if (bar.node) bar.node->transform().set_local_position({0.0f, bar.y + rise, 0.0f});
  float packTop = barBottom + bar.height;
  for (std::size_t k = 1; k < n; ++k) {
    const Piece& p = pieces_[k];
    if (!p.node) continue;
    const float layoutBottom = p.y - 0.5f * p.height;
    const bool gathered = packTop > layoutBottom + 1e-6f;
    if (gathered) {
      const float share = p.height > 0 ? packPitch / p.height : 1.0f;
      p.node->transform().set_local_scale({p.scale.x, p.scale.y * share, p.scale.z});
      p.node->transform().set_local_position({0.0f, packTop + 0.5f * packPitch, 0.0f});
      packTop += packPitch;
    } else {
      p.node->transform().set_local_scale(p.scale);
      p.node->transform().set_local_position({0.0f, p.y, 0.0f});
    }
  }
}

void SlatShutter::Up() {
  const float end = cube ? cube->transform().local_scale().y : 0.0f;
  sv::start_routine(*this, MoveAtSpeedCoroutine(end, speed));
}

void SlatShutter::Down() { sv::start_routine(*this, MoveAtSpeedCoroutine(0.0f, speed)); }

void SlatShutter::Stop() { stop_all_routines(); }

void SlatShutter::ClosedEnventListener() {
  Stop();
  sv::start_routine(*this, RollThenFinish(0.0f));
}

void SlatShutter::OpenedEventListener() {
  Stop();
  sv::start_routine(*this, RollThenFinish(cube ? cube->transform().local_scale().y : 0.0f));
}

sv::Routine SlatShutter::RollThenFinish(float end) {
  co_await MoveAtSpeedCoroutine(end, speed);
  // The finish signal after the last frame of the motion, as the newer line gives it.
  co_await FinishAfterHandshakeDelay();
}

sv::Routine SlatShutter::MoveAtSpeedCoroutine(float end, float spd) {
  const float from = yOffset;
  const float total = std::abs(from - end) / spd;
  float running = 0;
  // A total of 0 (or not a number, when the speed is 0 too) ends at once.
  while (running < total) {
    running += sv::clock().delta_time();
    yOffset = from + std::clamp(running / total, 0.0f, 1.0f) * (end - from);
    co_await sv::next_frame();
  }
  yOffset = end;
}

}  // namespace sv::app
