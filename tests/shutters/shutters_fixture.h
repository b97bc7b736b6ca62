// The older product line's components against a controller in a scene built in code: the
// selected item's limits, the size label, an open/close sequencer standing in for the
// panel's, templates in a dormant scene, and meshes small enough to count by hand.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shutters/register.h"
#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "app/workspace/panel_hooks.h"
#include "engine/core/scene.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/graphic.h"

namespace sv::app {

namespace shtest {

// The open/close sequencer as a product sees it; counts the finish signals.
class OpenClose : public OpenCloseAnimControllerHook {
 public:
  int finished = 0;
  void awake() override {
    onAnimationFinished.add_listener(this, [this](const sv::Value&) { ++finished; });
  }
};

// A box mesh from (x0, y0, z0) to (x1, y1, z1), 8 corners and 12 triangles; blend shapes
// given as per-corner deltas on the corners with x > 0 (right), y < y1 (bottom), etc.
inline std::shared_ptr<sv::Mesh> box_mesh(sv::Vec3 lo, sv::Vec3 hi) {
  auto m = std::make_shared<sv::Mesh>("Box");
  std::vector<sv::Vec3> p;
  for (int i = 0; i < 8; ++i)
    p.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  m->set_positions(p);
  m->set_indices({0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3});
  return m;
}

// A named shape moving the corners that `pick` selects by `delta`.
template <class Pick>
void add_shape(sv::Mesh& m, const char* name, Pick pick, sv::Vec3 delta) {
  sv::BlendShape s;
  s.name = name;
  for (const sv::Vec3& p : m.positions()) s.delta_positions.push_back(pick(p) ? delta : sv::Vec3(0));
  ASSERT_TRUE(m.add_blend_shape(std::move(s)));
}

struct Scene {
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  sv::Scene templates{true};
  ARController* c = nullptr;
  sv::ui::Text* label = nullptr;
  OpenClose* openClose = nullptr;

  explicit Scene(int minW = 100, int maxW = 300, int minH = 100, int maxH = 300) {
    sv::app::register_shutters_types();
    scene.make_active();
    sv::Node& ctl = scene.create_node("Controller");
    c = &ctl.add_component<ARController>();
    c->set_enabled(false);  // Instance without reading a catalogue
    label = &scene.create_node("SizeText").add_component<sv::ui::Text>();
    c->sizeText = label;
    openClose = &scene.create_node("OpenClose").add_component<OpenClose>();
    c->openCloseControll = openClose;
    set_limits(minW, maxW, minH, maxH);
  }

  void set_limits(int minW, int maxW, int minH, int maxH) {
    auto it = std::make_shared<item>();
    it->minWidth = minW;
    it->maxWidth = maxW;
    it->minHeight = minH;
    it->maxHeight = maxH;
    c->item = it;
  }

  // A slat-like template: a blend-shape box `w` wide and `h` tall centred on its origin,
  // shape 0 adding `stretch` metres to the width.
  sv::Node& slat_template(const char* name, float w, float h, float stretch = 1, float depth = 0.02f,
                          bool centred = true) {
    sv::Node& n = templates.create_node(name);
    const float y0 = centred ? -h / 2 : 0, y1 = centred ? h / 2 : h;
    auto mesh = box_mesh({-w / 2, y0, -depth / 2}, {w / 2, y1, depth / 2});
    add_shape(*mesh, "width", [](sv::Vec3 p) { return p.x > 0; }, {stretch, 0, 0});
    n.add_component<sv::BlendShapeRenderer>().set_shared_mesh(mesh);
    return n;
  }

  void frame(float dt = 1.0f / 60) { loop.frame(dt); }
};

}  // namespace shtest

}  // namespace sv::app
