// The small size components of the older product line, each stretching or moving one part
// of a model from the raw size events:
//   SetSizeBasic  width and height drive two lists of blend shapes (live while enabled)
//   SetWidth      the raw width drives blend shape 0 of its own mesh
//   SetHeight     the raw height drives blend shape 0 of a list of meshes (the strip blind's
//                 strips carry one each)
//   OffsetHeight  the raw height moves its node up by the added centimetres x scale
#pragma once
#include "app/workspace/product_panel.h"
#include "app/workspace/ProductSubscriptions.h"
#include <vector>

#include "app/sizing/SizeData.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"

namespace sv {
class BlendShapeRenderer;
class MeshFilter;
}  // namespace sv

namespace sv::app {

class SetSizeBasic : public sv::Component {
 public:
  using SizeData = sv::app::SizeData;
  std::vector<SizeData> widthObjects, heightObjects;
  float wnum = 0, hnum = 0;

  static void reflect(sv::TypeBuilder<SetSizeBasic>& t);
  void start() override;  // warns when it has nothing to size
  void on_enable() override;
  void on_disable() override;
  void SetRAWWidth(float num);
  void SetRAWHeight(float num);

 private:
  ProductSubscriptions subs_;
  ItemLimits limits_;  // the item's, as the last size event gave them
};

class SetWidth : public sv::Component {
 public:
  sv::Ref<sv::BlendShapeRenderer> mf;  // its own mesh, found at start
  float wnum = 0;

  static void reflect(sv::TypeBuilder<SetWidth>& t);
  void start() override;
  void on_destroy() override;
  void SetRAWWidth(float num);

 private:
  ProductSubscriptions subs_;
  ItemLimits limits_;  // the item's, as the last size event gave them
};

class SetHeight : public sv::Component {
 public:
  std::vector<sv::Ref<sv::BlendShapeRenderer>> toSetHeightSize;
  float hnum = 0;
  // The width the label shows; the strip blind sets it on the strips it builds.
  float wnum = 0;
  sv::Ref<sv::BlendShapeRenderer> mf;            // declared by the models, not used
  std::vector<sv::Ref<sv::MeshFilter>> mfs;      // declared by the models, not used

  static void reflect(sv::TypeBuilder<SetHeight>& t);
  void start() override;
  void on_destroy() override;
  void SetRAWHeight(float num);
  // The limits its label uses until its own first size event (a strip the strip blind has
  // just built sizes before it has started).
  void SetLimits(const ItemLimits& limits) { limits_ = limits; }

 private:
  ProductSubscriptions subs_;
  ItemLimits limits_;  // the item's, as the last size event gave them
};

class OffsetHeight : public sv::Component {
 public:
  sv::Vec3 startPos{0};
  float scale = 0.01f;  // node units per centimetre

  static void reflect(sv::TypeBuilder<OffsetHeight>& t);
  void start() override;
  void on_destroy() override;
  void SetRAWHeight(float num);

 private:
  ProductSubscriptions subs_;
  ItemLimits limits_;  // the item's, as the last size event gave them
};

}  // namespace sv::app
