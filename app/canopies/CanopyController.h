// CanopyController: the door canopy, a glass roof on a wall rail and two brackets. The width
// slider stretches its parts across (widthObjects), the height slider stretches them out from
// the wall (depthObjects: the projection); the label shows width x projection. It has no
// motion: nothing opens or closes.
#pragma once
#include <vector>

#include "app/sizing/SizeData.h"
#include "app/workspace/ProductSubscriptions.h"
#include "engine/core/component.h"
#include "engine/core/registry.h"

namespace sv::app {

class CanopyController : public sv::Component {
 public:
  // Authored (with the model).
  std::vector<SizeData> widthObjects, depthObjects;

  // Run-time state.
  float wnum = 0, hnum = 0;

  static void reflect(sv::TypeBuilder<CanopyController>& t);

  void on_enable() override;
  void start() override;
  void on_destroy() override;

  void SetRAWWidth(float num);
  void SetRAWHeight(float num);

 private:
  void RefreshSizeText();
  ProductSubscriptions subs_;
  ItemLimits limits_;  // the item's, as the last size event gave them
};

}  // namespace sv::app
