// Re-binds the shaders of a loaded model to the app's own shaders of the same name.
#pragma once
#include "engine/core/component.h"

namespace sv::app {

class AssetBundleMaterialSetter : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<AssetBundleMaterialSetter>& t);
  bool Active = false;  // authored

  // For every active renderer on this node and below, every shared material in order: the
  // registered shader named like the material's current shader replaces it. Nothing when
  // Active is false.
  void SetMaterials();
};

}  // namespace sv::app
