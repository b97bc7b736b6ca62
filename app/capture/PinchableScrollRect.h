// PinchableScrollRect: the gallery viewer's scroll view, zoomed with two fingers or the
// mouse wheel about the point between the fingers (or under the mouse).
//
// The zoom centre becomes the content's pivot (moved without moving the content on screen),
// so scaling the content keeps that point under the fingers. At zoom 1 the pivot returns to
// centerPivot. Dragging the content is vetoed while two fingers are down and until every
// finger has been lifted. The wheel zooms, a tenth per notch (the wheel axis reads 0.1 a
// notch), and scrolls the content as the base scroll view does.
#pragma once
#include "engine/core/math.h"
#include "engine/ui/scroll.h"

namespace sv::app {

class PinchableScrollRect : public sv::ui::ScrollRect {
 public:
  static void reflect(sv::TypeBuilder<PinchableScrollRect>& t);
  static constexpr float kWheelAxisPerNotch = 0.1f;

  // Authored (the layout may change them).
  float _minZoom = 1;
  float _maxZoom = 10;
  float _zoomLerpSpeed = 10;  // per second

  // Run-time state.
  float _currentZoom = 1;
  bool _isPinching = false;
  float _startPinchDist = 0;
  float _startPinchZoom = 0;
  sv::Vec2 _startPinchCenterPosition{0};  // content-local
  sv::Vec2 _startPinchScreenPosition{0};  // screen pixels
  float _mouseWheelSensitivity = 1;
  bool blockPan = false;
  sv::Vec2 centerPivot{0.5f, 0.5f};
  sv::Vec2 startPivot{0};

  // Straight-line distance of two screen points in the content's local units.
  float Distance(sv::Vec2 pos1, sv::Vec2 pos2) const;
  // Changes the rectangle's pivot without moving it on screen.
  static void SetPivot(sv::ui::RectTransform* rectTransform, sv::Vec2 pivot);

  void set_content_anchored_position(sv::Vec2 position) override;
  void on_scroll(sv::ui::PointerEvent& e) override;
  void awake() override;
  void update() override;

 private:
  void OnPinchStart(sv::Vec2 t0, sv::Vec2 t1);
  void OnPinch(sv::Vec2 t0, sv::Vec2 t1);
  // The pivot that lies at a content-local point.
  sv::Vec2 PivotAt(sv::Vec2 local) const;
  float ContentScale() const;
  void SetContentScale(float s);
};

}  // namespace sv::app
