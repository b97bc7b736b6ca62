/*
 * Turns finger distance and wheel notches into one target zoom, _currentZoom, and eases the
 * content's scale towards it in update. OnPinchStart records distance, zoom and pivot, and OnPinch
 * works from those records rather than from the previous frame, so errors do not build up. The
 * pivot moves to the zoom centre before the scale eases around it, and the base view updates last.
 * While _isPinching or blockPan is set, set_content_anchored_position drops what the base view
 * asks for.
 */
#include "app/capture/PinchableScrollRect.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/platform/input.h"
#include "engine/time/clock.h"

namespace sv::app {

namespace {

// Shortest text that reads back as the same float: "2", "1.5", "10".
std::string float_text(float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the end it returns bounds the text; 32 characters are
  // enough for any float in its shortest form.
  return std::string(buf, r.ptr);
}

// std::clamp requires lo <= hi; a layout may author them the wrong way round.
float clamp_zoom(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

// Without content the result stays in screen pixels. Local units grow with the content, so the
// pinch code multiplies by ContentScale(): fingers 200 parent units apart at scale 2 are 100 local
// units apart, and 100 * 2 gives 200 again. That keeps the easing scale from feeding back into the
// zoom.
float PinchableScrollRect::Distance(sv::Vec2 pos1, sv::Vec2 pos2) const {
  const sv::ui::RectTransform* c = content.get();
  if (!c) return glm::distance(pos1, pos2);
  const sv::ui::RectSpace space = c->space();
  return glm::distance(space.to_local(pos1), space.to_local(pos2));
}

void PinchableScrollRect::SetPivot(sv::ui::RectTransform* rectTransform, sv::Vec2 pivot) {
  if (!rectTransform) return;
  const sv::Vec2 size = rectTransform->rect().size();
  const float s = rectTransform->transform().local_scale().x;
  const sv::Vec2 old_pivot = rectTransform->pivot;
  // Measured before the change: with stretched anchors the pivot also moves the anchor point.
  const sv::Vec2 local = rectTransform->local_position();
  rectTransform->pivot = pivot;
  // The local position is where the pivot lies, so it must follow the pivot by the scaled part of
  // the size: width 1000, scale 2 and pivot 0.5 to 0.75 give +500. The x scale serves both axes,
  // which fits the uniform scale this class sets.
  rectTransform->set_local_position(local - (old_pivot - pivot) * size * s);
}

void PinchableScrollRect::set_content_anchored_position(sv::Vec2 position) {
  // _isPinching ends as soon as the touch count is not two; blockPan holds on, so a finger left
  // down after a pinch cannot drag the content.
  if (_isPinching || blockPan) return;
  ScrollRect::set_content_anchored_position(position);
}

// The wheel scrolls as in any scroll view (vetoed like a drag while pinching), and zooms too
// (update).
void PinchableScrollRect::on_scroll(sv::ui::PointerEvent& e) { ScrollRect::on_scroll(e); }

void PinchableScrollRect::awake() { sv::input().set_multi_touch_enabled(true); }

float PinchableScrollRect::ContentScale() const {
  const sv::ui::RectTransform* c = content.get();
  return c ? c->transform().local_scale().x : 1.0f;
}

void PinchableScrollRect::SetContentScale(float s) {
  if (sv::ui::RectTransform* c = content.get()) c->transform().set_local_scale(sv::Vec3(s));
}

// A local point is measured from the pivot: with width 1000, pivot 0.5 and local x 250 the result
// is (500 + 250) / 1000 = 0.75. An axis of zero size keeps its pivot, which avoids a division by
// zero.
sv::Vec2 PinchableScrollRect::PivotAt(sv::Vec2 local) const {
  const sv::ui::RectTransform* c = content.get();
  if (!c) return centerPivot;
  const sv::Vec2 p = c->pivot, size = c->rect().size();
  return {size.x != 0 ? (p.x * size.x + local.x) / size.x : p.x, size.y != 0 ? (p.y * size.y + local.y) / size.y : p.y};
}

void PinchableScrollRect::OnPinchStart(sv::Vec2 t0, sv::Vec2 t1) {
  _startPinchDist = Distance(t0, t1) * ContentScale();
  _startPinchZoom = _currentZoom;
  _startPinchScreenPosition = (t0 + t1) * 0.5f;
  const sv::ui::RectTransform* c = content.get();
  _startPinchCenterPosition = c ? c->screen_to_local(_startPinchScreenPosition) : sv::Vec2(0);
  startPivot = PivotAt(_startPinchCenterPosition);
  blockPan = true;
}

void PinchableScrollRect::OnPinch(sv::Vec2 t0, sv::Vec2 t1) {
  // Two fingers that came down on one point give no scale yet: measure again from here.
  if (!(_startPinchDist > 0)) {
    OnPinchStart(t0, t1);
    return;
  }
  // Measured against the start of the pinch: zoom 2 and a distance grown from 100 to 150 give 3.
  _currentZoom = _startPinchZoom * (Distance(t0, t1) * ContentScale()) / _startPinchDist;
  sv::ui::RectTransform* c = content.get();
  // Tested before the clamp, on the raw zoom. At 1 or below the content is recentred and its scale
  // jumps to 1 instead of easing there.
  if (_currentZoom > 1) {
    SetPivot(c, startPivot);
  } else if (c && c->pivot != centerPivot) {
    SetPivot(c, centerPivot);
    SetContentScale(1);
  }
  _currentZoom = clamp_zoom(_currentZoom, _minZoom, _maxZoom);
}

void PinchableScrollRect::update() {
  const sv::Input& in = sv::input();
  if (in.touch_count() == 2) {
    const sv::Vec2 t0 = in.touch(0).position, t1 = in.touch(1).position;
    if (!_isPinching) {
      _isPinching = true;
      OnPinchStart(t0, t1);
    }
    OnPinch(t0, t1);
  } else {
    // A third finger ends the pinch too; going back to two starts a new measurement from the zoom
    // reached.
    _isPinching = false;
    if (in.touch_count() == 0) blockPan = false;
  }

  sv::ui::RectTransform* c = content.get();
  // The wheel axis: a tenth per notch, so a notch is a small zoom step.
  const float a = in.wheel_delta() * kWheelAxisPerNotch;
  if (std::abs(a) > std::numeric_limits<float>::denorm_min()) {
    // Steps multiply: at sensitivity 1 a notch up takes 2 to 2.2, and a notch back down gives
    // 1.98, not 2.
    _currentZoom = clamp_zoom(_currentZoom * (1 + a * _mouseWheelSensitivity), _minZoom, _maxZoom);
    sv::log_info(float_text(_currentZoom) + " " + float_text(_minZoom) + " " + float_text(_maxZoom));
    _startPinchScreenPosition = in.mouse_position();
    _startPinchCenterPosition = c ? c->screen_to_local(_startPinchScreenPosition) : sv::Vec2(0);
    SetPivot(c, PivotAt(_startPinchCenterPosition));
    // The clamp makes this exact comparison reachable: with _minZoom 1, 1.05 * 0.9 = 0.945 becomes
    // exactly 1.
    if (_currentZoom == 1 && c && c->pivot != centerPivot) {
      SetPivot(c, centerPivot);
      SetContentScale(1);
    }
  }

  if (c && std::abs(ContentScale() - _currentZoom) > 0.001f) {
    // At speed 10 and a frame of 0.02 s, t is 0.2, so a scale of 1 heading for 2 moves to 1.2. The
    // clamp keeps a long frame from overshooting the target.
    const float t = sv::clamp01(_zoomLerpSpeed * sv::clock().delta_time());
    c->transform().set_local_scale(glm::mix(c->transform().local_scale(), sv::Vec3(_currentZoom), t));
  }

  ScrollRect::update();
}

void PinchableScrollRect::reflect(sv::TypeBuilder<PinchableScrollRect>& t) {
  t.base<sv::ui::ScrollRect>()
      .field("_minZoom", &PinchableScrollRect::_minZoom)
      .field("_maxZoom", &PinchableScrollRect::_maxZoom)
      .field("_zoomLerpSpeed", &PinchableScrollRect::_zoomLerpSpeed)
      .field("_mouseWheelSensitivity", &PinchableScrollRect::_mouseWheelSensitivity)
      .field("centerPivot", &PinchableScrollRect::centerPivot)
      // Run-time state: shown in the dump, never read from files nor copied.
      .state("_currentZoom", &PinchableScrollRect::_currentZoom)
      .state("_isPinching", &PinchableScrollRect::_isPinching)
      .state("_startPinchDist", &PinchableScrollRect::_startPinchDist)
      .state("_startPinchZoom", &PinchableScrollRect::_startPinchZoom)
      .state("_startPinchCenterPosition", &PinchableScrollRect::_startPinchCenterPosition)
      .state("_startPinchScreenPosition", &PinchableScrollRect::_startPinchScreenPosition)
      .state("blockPan", &PinchableScrollRect::blockPan)
      .state("startPivot", &PinchableScrollRect::startPivot);
}

}  // namespace sv::app
