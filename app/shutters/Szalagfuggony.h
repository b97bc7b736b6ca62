// Szalagfuggony: the vertical strip blind. Every width event rebuilds the row of strips: an
// invisible layout box is scaled (uniformly) to the chosen width and as many copies of the
// strip template as fit are laid side by side from its left edge. The height is the strips'
// own: each carries a SetHeight that stretches it, called once as the strip is made.
#pragma once
#include "app/workspace/product_panel.h"
#include "app/workspace/ProductSubscriptions.h"
#include <vector>

#include "engine/core/component.h"
#include "engine/core/field.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"

namespace sv::app {

class Szalagfuggony : public sv::Component {
 public:
  // ---- authored (come with the model) ----
  sv::TemplateRef item;  // the strip: renderer + SetHeight
  float leftPadding = 0, rightPadding = 0, topPadding = 0;  // declared by the models, not used
  float backPadding = 0;  // depth of the row along local z
  float itemPadding = 0;  // gap between two strips
  float lecOffset = 0;    // when not 0, strips get an explicit width scale

  // ---- run-time state ----
  float wnum = 0;
  float itemWidth = 0;
  sv::Ref<sv::Node> cube;
  sv::Ref<sv::Node> shutter;
  float lastWidth = 0;
  float hnum = 0;

  static void reflect(sv::TypeBuilder<Szalagfuggony>& t);

  void start() override;
  void on_destroy() override;

  void SetRAWWidth(float num);
  void SetRAWHeight(float num);
  void Create();

  // The strips of the last rebuild that still exist, left to right.
  std::vector<sv::Node*> strips() const;

 private:
  std::vector<sv::Ref<sv::Node>> strips_;
  ProductSubscriptions subs_;
  ItemLimits limits_;  // the item's, as the last size event gave them
};

}  // namespace sv::app
