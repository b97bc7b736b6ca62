// SimpleSizedProduct: the built-in product's sizing, standing in for its own product
// component. It scales one mesh node to the model's native size plus the metres the size
// sliders add, and writes the size label from the raw slider positions in the selected
// item's centimetre limits: width + " x " + height + "\ncm". A model whose meshes carry
// "width" and "height" blend shapes (a framed product) is stretched through those instead,
// so its frame keeps its profile.
#pragma once
#include "app/workspace/product_panel.h"
#include "app/workspace/ProductSubscriptions.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/render/fwd.h"

#include <vector>

namespace sv {
}

namespace sv::app {

class SimpleSizedProduct : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<SimpleSizedProduct>& t);
  // Authored: the node whose mesh is measured and scaled; this node when unset.
  sv::Ref<sv::Node> target;

  void start() override;
  void on_destroy() override;

  void SetWidth(float num);      // metres added to the native width
  void SetHeight(float num);     // metres added to the native height
  void SetRAWWidth(float num);   // width slider position, 0..1
  void SetRAWHeight(float num);  // height slider position, 0..1

  // Native size in metres (mesh bounds times the target's scale at start).
  sv::Vec2 nativeSize() const { return native_; }

 private:
  sv::Node* Target() const;
  void Apply();
  sv::Vec2 Added() const;  // metres added to the native size
  void WriteLabel();

  struct Shaped {
    sv::Ref<sv::BlendShapeRenderer> renderer;
    int width = -1, height = -1;
  };
  std::vector<Shaped> shaped_;
  sv::Vec2 gain_{0};  // metres a shape adds at weight 100

  sv::Vec2 native_{0};
  sv::Vec3 meshSize_{1};  // the mesh's own bounds size
  sv::Vec3 baseScale_{1};
  float addedWidth_ = 0, addedHeight_ = 0;
  float rawWidth_ = 0, rawHeight_ = 0;
  bool measured_ = false;
  ProductSubscriptions subs_;
  ItemLimits limits_;  // the item's, as the last size event gave them
};

}  // namespace sv::app
