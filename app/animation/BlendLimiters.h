// BlendLimiters: on a blend-shape mesh of a product model (the awning's fabric and
// stretchable parts). Turns a 0..1 width fraction into weights of shapes 0 and 2, linearly
// between min and max (SetBlending, SetBlendingByIndex) or through a table of per-step
// weight ranges (Width, Height), and switches the mesh to the closed shape of the table's
// last row and back (CloseAnim, OpenAnim). While closed, Width only records its arguments
// and Height does nothing, so a size change made while closed takes effect at the next
// Width or Height after opening; closing also locks the panel's resize sliders. The switch
// to and from the closed shape takes kFoldSeconds, the time the arms take to fold, so the
// fabric goes in and out with them.
//
//   limiter->Width(widthFraction, armStep, offset);  // from the product's width handler
//   limiter->Height(newArmStep);                     // re-applies the remembered width
#pragma once
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"
#include "engine/render/fwd.h"
#include "engine/time/routine.h"

namespace sv {
}

namespace sv::app {

class BlendLimiters : public sv::Component {
 public:
  // One table row: weights at width fraction 0 (`from`) and 1 (`to`); [0] is shape 0,
  // [1] is shape 2.
  struct Data {
    std::string id;
    std::vector<float> from;
    std::vector<float> to;
    static void reflect(sv::Fields<Data>& f);
  };

  // Authored.
  float min = 0, max = 0;
  bool useScale = false;
  std::vector<Data> data;  // a row per step, the closed shape last
  // The model's own close clip furls this mesh with the rest of the product: CloseAnim then
  // leaves the weights alone (a jump to the closed row would empty it before the clip runs)
  // and only holds the size until OpenAnim.
  bool closedByAnimation = false;

  // Run-time state.
  sv::Ref<sv::BlendShapeRenderer> skinnedMeshRenderer;  // on this node, found at start
  float lastWidthPercent = 0;
  float lastOffset = 0;
  float firstBlendHeight = 0;   // shape 0 without the offset
  float secondBlendHeight = 0;  // shape 2
  bool Closed = false;

  static void reflect(sv::TypeBuilder<BlendLimiters>& t);

  void start() override;
  void on_disable() override;  // a fold cut short ends at its end pose

  void SetBlending(float percent);
  void SetBlendingByIndex(int index, float percent);
  void Width(float percent, int index, float offsetHeight);
  void Height(int index);
  void CloseAnim();
  void OpenAnim();

  static constexpr float kFoldSeconds = 1;

 private:
  // Moves shapes 0 and 2 from their weights now to these over kFoldSeconds; a weight set
  // meanwhile (a width or step applied on opening) becomes the end of the move.
  void GlideTo(float first, float second);
  sv::Routine Glide(float from0, float from2);
  bool gliding_ = false;
  float glideTo_[2] = {0, 0};
  sv::BlendShapeRenderer* Mesh();
  // The row of a step; null (logged) when the table has no such row or it is too short.
  const Data* Row(int index);
  void ApplyRow(int index);
  void Weight(int shape, float value);
};

}  // namespace sv::app
