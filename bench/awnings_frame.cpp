// The 1280 x 720 frame with the arm awning read from its bundle, at its largest width with the
// longest arms and four arms shown, on the showroom wall: drawn and read back.
// Goal on the CPU rasteriser: under 16.7 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/awnings/register.h"
#include "app/bundles/model_components.h"
#include "app/colours/register.h"
#include "app/workspace/ARController.h"
#include "app/workspace/panel_hooks.h"
#include "bench/showroom_frame.h"
#include "engine/assets/bundle.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene.h"
#include "engine/gfx/gfx.h"
#include "engine/platform/screen.h"
#include "engine/time/frame_loop.h"

namespace {

using namespace sv::app;

void BM_FrameWithTheWidestArmAwning(benchmark::State& state) {
  constexpr int kWidth = 1280, kHeight = 720;
  sv::set_screen_size(kWidth, kHeight);
  register_awnings_types();
  register_colours_types();
  allow_model_components();
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  scene.make_active();
  auto b = sv::read_bundle_file(SV_BINARY_DIR "/service/v7/data/awnings/Android/arm_awning", "arm_awning");
  if (!b) {
    std::fprintf(stderr, "%s (build the service_bundles target first)\n", b.error().message.c_str());
    std::exit(1);
  }
  auto* c = &scene.create_node("Controller").add_component<ARController>();
  c->set_enabled(false);
  auto it = std::make_shared<item>();
  it->minWidth = 200, it->maxWidth = 600, it->minHeight = 150, it->maxHeight = 400;
  c->item = it;
  c->openCloseControll = &scene.create_node("AnimPanel").add_component<OpenCloseAnimControllerHook>();
  sv::Node* model = &sv::instantiate_into(scene, *(*b)->asset("ArmAwning"));
  loop.frame(1.0f / 60);
  c->SetWidth(4);
  c->SetRAWWidth(1);
  c->SetRAWHeight(5);
  loop.frame(1.0f / 60);
  model->transform().set_position({0, 2.6f, 2.5f});
  model->transform().set_rotation(sv::quat_from_euler({0, 180, 0}));
  sv::bench::measure_showroom_frame(state, scene, kWidth, kHeight, {0, 1.6f, 2.0f});
}
BENCHMARK(BM_FrameWithTheWidestArmAwning)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
