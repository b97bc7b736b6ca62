// The older product line's slatted products, one family on one base: the external venetian
// blind (Zsaluzia), the garage door (Garazskapu), the zebra roller blind (Savrolo) and the
// bounding variant of the blind (BoundingTest). The component sits on the model's root and
// rebuilds the product from slat pieces on every raw size event: an invisible layout box is
// sized to the chosen height inside the frame's paddings and filled from the bottom upwards
// with copies of the slat template, each stretched to the chosen width by blend shape 0.
//
// The roll offset `yOffset` (driven by Up / Down at `speed`, 0 = lowered, the box's height =
// raised) shows on the pieces: on the venetian blinds the bottom bar rises and gathers the
// slats it meets into a pack that ends under the head box; on the roller products (garage
// door, zebra blind) the whole curtain slides up and the pieces that pass the box's top edge
// disappear into the head box. At offset 0 the pieces stand exactly where the layout puts them.
//
// The panel's Close lowers the curtain (Down) and Open gathers it into the box (Up); when the
// roll is over the product gives the open/close sequencer its finish signal.
#pragma once
#include "app/workspace/product_panel.h"
#include "app/workspace/ProductSubscriptions.h"
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/field.h"
#include "engine/core/math.h"
#include "engine/core/registry.h"
#include "engine/render/material.h"
#include "engine/time/routine.h"

namespace sv::app {

class SlatShutter : public sv::Component {
 public:
  // ---- authored (come with the model) ----
  float topPadding = 0;     // metres of frame above the slat area
  float leftPadding = 0;    // left margin (a fraction of the node's width, or metres where the box follows the width)
  float rightPadding = 0;
  float bottomPadding = 0;  // metres of frame below the slat area
  float backPadding = 0;    // depth of the slat area along local z
  std::shared_ptr<sv::Material> material;  // when set, every piece is drawn with it (colour picks reach the slats)
  sv::TemplateRef shutterPrefab;           // the slat: renderer + blend shape 0 = width stretch
  sv::TemplateRef endPrefab;               // the bottom piece, built like a slat
  float itemPadding = 0;                   // world gap between two slats
  float yOffset = 0;                       // roll offset, then driven by Up / Down
  float speed = 1;                         // roll speed, offset units per second
  sv::Ref<sv::Node> hider, shower;
  float lecOffset = 0;
  sv::Ref<sv::Node> bottomBar;  // roller look: a node riding the curtain's foot (the zebra's rail)

  // ---- run-time state ----
  sv::Ref<sv::Node> cube;  // the layout box
  sv::Vec3 origPos{0}, orighPos{0}, origsPos{0};
  float wnum = 0, hnum = 0;
  float lastYOffset = 0;
  sv::Ref<sv::Node> shutter;  // the piece created last
  float lastWidth = 0;

  void start() override;
  void update() override;
  void on_destroy() override;

  void SetRAWWidth(float num);
  void SetRAWHeight(float num);
  void CreateShutter(bool recalcWidth);
  sv::Vec3 CalculateBounds() const;
  sv::Vec3 CalculatePosition() const;
  void Up();
  void Down();
  void Stop();
  sv::Routine MoveAtSpeedCoroutine(float end, float speed);
  void ClosedEnventListener();  // Close: the curtain comes down
  void OpenedEventListener();   // Open: the curtain goes up into the box

  // The pieces of the last rebuild that still exist, lowest first.
  std::vector<sv::Node*> pieces() const;
  // How many of them show (the roller products hide what has rolled into the head box).
  int piece_count() const { return static_cast<int>(pieces_.size()); }
  int visible_piece_count() const;
  float roll_offset() const { return yOffset; }
  // Whole pieces for a box that holds `fit` of them: a fit a rounding error above a whole
  // number (12.000001) is that number, not one more; never negative.
  static int PieceCount(float fit);

 protected:
  sv::Routine RollThenFinish(float end);
  enum class RollLook { gather, roll };
  // Where the family's members differ.
  struct Rules {
    const char* type = "";       // the registered name, for reports
    bool recordsHiderShower = true;
    bool boxFollowsWidth = false;  // box x = W(wnum) - paddings in metres, pieces keep their width
    bool endPiece = true;          // piece 0 from endPrefab
    bool originAtRunningEdge = false;
    int extraPieces = 0;
    bool widthShape = true;
    bool rebuildOnWidth = true;
    bool bounding = false;
    bool rebuildRecalcWidth = false;
    RollLook roll = RollLook::gather;
  };
  explicit SlatShutter(Rules rules) : rules_(rules) {}

  template <class T>
  static void reflect_family(sv::TypeBuilder<T>& t, bool hiderShower, bool endPrefab);

 private:
  struct Piece {
    sv::Ref<sv::Node> node;
    float y = 0;          // the layout's local height in the box
    sv::Vec3 scale{1};    // the layout's local scale
    float height = 0;     // the piece's height in box units
  };
  float metres_width() const;
  float metres_height() const;
  void ApplyBox();
  void PoseRoll();
  void SetPieceShown(sv::Node& piece, bool shown);

  Rules rules_;
  std::vector<Piece> pieces_;
  float posedOffset_ = 0;
  ProductSubscriptions subs_;
  ItemLimits limits_;  // the item's, as the last size event gave them
};

template <class T>
void SlatShutter::reflect_family(sv::TypeBuilder<T>& t, bool hiderShower, bool endPrefab) {
  t.field("topPadding", &SlatShutter::topPadding, "metres of frame above the slat area (the head box)")
      .field("leftPadding", &SlatShutter::leftPadding,
             "left margin of the slat area: a fraction of the width, or metres where the box follows the width")
      .field("rightPadding", &SlatShutter::rightPadding, "right margin of the slat area, as leftPadding")
      .field("bottomPadding", &SlatShutter::bottomPadding, "metres of frame below the slat area")
      .field("backPadding", &SlatShutter::backPadding, "how far the slats stand out of the wall (metres, +z)")
      .field("material", &SlatShutter::material,
             "when set, every slat is drawn with it, so a colour pick on it reaches the slats")
      .field("shutterPrefab", &SlatShutter::shutterPrefab,
             "the slat template: a mesh whose blend shape 0 is its width stretch");
  if (endPrefab)
    t.field("endPrefab", &SlatShutter::endPrefab, "the bottom piece's template (a bar), built like a slat");
  t.field("itemPadding", &SlatShutter::itemPadding, "metres between two slats")
      .field("yOffset", &SlatShutter::yOffset, "the roll's starting offset; Up and Down move it")
      .field("speed", &SlatShutter::speed, "roll speed, offset units a second");
  if (hiderShower)
    t.field("hider", &SlatShutter::hider, "the node marking the top of the slat area (under the head box)")
        .field("shower", &SlatShutter::shower, "the node marking the foot of the slat area");
  t.field("lecOffset", &SlatShutter::lecOffset, "extra offset of the slat rows (metres); usually 0")
      .state("cube", &SlatShutter::cube)
      .state("origPos", &SlatShutter::origPos)
      .state("wnum", &SlatShutter::wnum)
      .state("hnum", &SlatShutter::hnum)
      .state("shutter", &SlatShutter::shutter)
      .state("lastWidth", &SlatShutter::lastWidth)
      .handler("SetRAWWidth", &SlatShutter::SetRAWWidth)
      .handler("SetRAWHeight", &SlatShutter::SetRAWHeight)
      .handler("Up", &SlatShutter::Up)
      .handler("Down", &SlatShutter::Down)
      .handler("Stop", &SlatShutter::Stop);
}

// External venetian blind.
class Zsaluzia : public SlatShutter {
 public:
  Zsaluzia() : SlatShutter(Rules{.type = "Zsaluzia"}) {}
  static void reflect(sv::TypeBuilder<Zsaluzia>& t) { reflect_family(t, true, true); }
};

// Garage door: the box follows the width, pieces stand on their running edge, two more pieces.
class Garazskapu : public SlatShutter {
 public:
  Garazskapu()
      : SlatShutter(Rules{.type = "Garazskapu", .recordsHiderShower = false, .boxFollowsWidth = true,
                          .originAtRunningEdge = true, .extraPieces = 2, .roll = RollLook::roll}) {}
  static void reflect(sv::TypeBuilder<Garazskapu>& t) { reflect_family(t, false, true); }
};

// Zebra roller blind: slats only, the box follows the width.
class Savrolo : public SlatShutter {
 public:
  Savrolo()
      : SlatShutter(Rules{.type = "Savrolo", .recordsHiderShower = false, .boxFollowsWidth = true,
                          .endPiece = false, .roll = RollLook::roll}) {}
  static void reflect(sv::TypeBuilder<Savrolo>& t) {
    reflect_family(t, false, false);
    t.field("bottomBar", &SlatShutter::bottomBar,
            "optional: the node of the weighted bottom rail; it rises with the fabric and stops under the "
            "cassette (its own local position is the rise, so hang the rail's parts from an empty)");
  }
};

// The bounding variant of the blind: width events are only stored, no width shape.
class BoundingTest : public SlatShutter {
 public:
  BoundingTest()
      : SlatShutter(Rules{.type = "BoundingTest", .endPiece = false, .widthShape = false,
                          .rebuildOnWidth = false, .bounding = true,
                          .rebuildRecalcWidth = true}) {}
  static void reflect(sv::TypeBuilder<BoundingTest>& t) { reflect_family(t, true, false); }
};

}  // namespace sv::app
