// The arm awning read from its bundle into a scene, under a controller set up as the
// workspace's (the catalogue item's limits, the open/close panel), one frame run so its
// components have started; the caller sizes and places it. Null (with a message) when the
// bundle is missing.
#pragma once
#include <cstdio>
#include <memory>

#include "app/catalogue/records.h"
#include "app/awnings/register.h"
#include "app/bundles/model_components.h"
#include "app/colours/register.h"
#include "app/workspace/ARController.h"
#include "app/workspace/panel_hooks.h"
#include "engine/assets/bundle.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene.h"
#include "engine/time/frame_loop.h"

namespace sv::bench {

struct ArmAwning {
  sv::app::ARController* controller = nullptr;
  sv::Node* model = nullptr;
};

inline ArmAwning load_arm_awning(sv::Scene& scene, sv::FrameLoop& loop) {
  using namespace sv::app;
  register_awnings_types();
  register_colours_types();
  allow_model_components();
  auto b = sv::read_bundle_file(SV_BINARY_DIR "/service/v7/data/awnings/Android/arm_awning", "arm_awning");
  if (!b) {
    std::fprintf(stderr, "%s (build the service_bundles target first)\n", b.error().message.c_str());
    return {};
  }
  ArmAwning out;
  out.controller = &scene.create_node("Controller").add_component<ARController>();
  out.controller->set_enabled(false);
  auto it = std::make_shared<item>();
  it->minWidth = 200, it->maxWidth = 600, it->minHeight = 150, it->maxHeight = 400;
  out.controller->item = it;
  out.controller->openCloseControll = &scene.create_node("AnimPanel").add_component<OpenCloseAnimControllerHook>();
  out.model = &sv::instantiate_into(scene, *(*b)->asset("ArmAwning"));
  loop.frame(1.0f / 60);
  return out;
}

// The widest arm awning (6 m, the longest arms) placed as the workspace places it on the
// showroom's back wall, 2.6 m up; false when the bundle is missing.
inline bool place_widest_arm_awning(sv::Scene& scene, sv::FrameLoop& loop, ArmAwning* out = nullptr) {
  const ArmAwning awning = load_arm_awning(scene, loop);
  if (!awning.model) return false;
  awning.controller->SetWidth(6);
  awning.controller->SetRAWWidth(1);
  awning.controller->SetRAWHeight(5);
  loop.frame(1.0f / 60);
  awning.model->transform().set_position({0, 2.6f, 2.5f});
  awning.model->transform().set_rotation(sv::quat_from_euler({0, 180, 0}));
  if (out) *out = awning;
  return true;
}

}  // namespace sv::bench
