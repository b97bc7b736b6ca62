// FitToWindow: "Fit to window" in the size panel. While a wall product stands on a wall with a
// window frame under or near its placement point (within `reach`), the button is shown; a
// press sets the width and height sliders to the window's size plus the product's overlap,
// within the item's limits (the note says when the window is larger than the product can
// be), and keeps moving the product along the wall, for a second while its model resizes,
// until the middle of its drawn bounds is the middle of the window (across only, for a product
// whose height is not fitted).
//
// Where the tracking knows no window frame there (a phone's AR session), "Measure" takes its
// place: the user taps two opposite corners of the window on the wall the product stands on,
// and the window they span is fitted the same way. Pressed again while measuring, it stops.
//
// Overlaps (centimetres over the whole width / height), by the model's name: a recess-fitted
// venetian blind takes the frame's size (0); a face-fixed product covers 5 cm of the wall on
// every side (the default, 10 / 10); an awning spans 20 cm past each side of the window and
// keeps its projection (fitHeight false).
#pragma once
#include <string>
#include <vector>

#include "engine/ar/tracking.h"
#include "engine/core/component.h"
#include "engine/core/field.h"
#include "engine/core/object.h"
#include "engine/time/routine.h"

namespace sv {
class Node;
namespace ui {
class Text;
}
}  // namespace sv

namespace sv::app {

struct FitOverlap {
  std::string objName;   // the loaded model's root name (the item's assetName)
  float width = 10;      // cm added to the window's width
  float height = 10;     // cm added to its height
  bool fitHeight = true; // false: the height slider stays where it is

  static void reflect(sv::Fields<FitOverlap>& f) {
    f.field("objName", &FitOverlap::objName)
        .field("width", &FitOverlap::width)
        .field("height", &FitOverlap::height)
        .field("fitHeight", &FitOverlap::fitHeight);
  }
};

// A window frame found on a detected wall.
struct WindowOnWall {
  sv::Pose wall;          // the wall's pose (plane space: x along it, z up it)
  sv::Vec2 lo{0}, hi{0};  // the frame in wall space
  float distance = 0;     // from the point it was looked for at, in the wall, metres
  sv::Vec2 size() const { return hi - lo; }
  sv::Vec3 centre() const { return wall.to_world(sv::Vec3((lo.x + hi.x) / 2, 0, (lo.y + hi.y) / 2)); }
};
// The nearest window frame on a vertical plane through `point` (within 10 cm of it) whose
// rectangle is within `reach` of the point, if any.
bool FindWindow(const sv::ArTracking& tracking, sv::Vec3 point, float reach, WindowOnWall& out);

// One side's fitted size: window + overlap within [min, max] centimetres, and the slider
// position (0..1) that gives it.
struct FittedSide {
  float centimetres = 0;
  float raw = 0;
  bool overMax = false;  // the window with its overlap is larger than the product can be
  bool underMin = false;
};
FittedSide FitSide(float windowCm, float overlapCm, int minCm, int maxCm);

class FitToWindow : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<FitToWindow>& t);

  // ---- authored ----
  sv::Ref<sv::Node> fitButton;  // the button and its note, shown while a window is near the product
  sv::Ref<sv::ui::Text> note;   // what the last fit did
  float reach = 0.5f;           // metres between the placement point and the window
  std::vector<FitOverlap> overlaps;
  sv::Ref<sv::Node> measureButton;    // "Measure" and its note, shown while a wall product has no window near
  sv::Ref<sv::ui::Text> measureNote;  // what to tap next, or what the measured fit did
  sv::Ref<sv::ui::Text> measureLabel; // the button's caption

  // ---- run-time state ----
  bool windowNear = false;
  bool measuring = false;

  void update() override;
  void on_destroy() override;
  // The buttons' handlers.
  void Fit();
  void Measure();
  // A tap at a screen point while measuring (update feeds it the taps that miss the interface).
  void MeasureTap(sv::Vec2 screen_point);
  // The fit of a window found or measured: sizes, the note's text, centring.
  std::string FitTo(const WindowOnWall& window);
  // The overlap entry for the loaded model (a default one when none names it).
  FitOverlap OverlapFor(const std::string& modelName) const;

 private:
  sv::Routine Centre(WindowOnWall window, bool upright);
  bool Find(WindowOnWall& out) const;
  bool WallProductPlaced() const;
  bool WallUnderProduct(sv::Pose& wall) const;
  void StopMeasuring(std::string note);
  void Mark(sv::Vec3 at);
  sv::Pose measureWall_;
  std::vector<sv::Vec2> corners_;  // tapped so far, wall space
  std::vector<sv::Ref<sv::Node>> marks_;
};

}  // namespace sv::app
