// A newer-line venetian blind built in code, as its model bundle delivers it: a head box
// stretched by the width, side rails stretched by the height, and the slat stack with its
// first module; the module template (closed-pose reference, slat with a width shape,
// attachment point 4.5 cm lower) lives in a dormant templates scene. Placed under the
// workspace's spawn point, with a selected catalogue item giving the limits.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>

#include "app/catalogue/records.h"
#include "app/awnings/ZsaluziaController.h"
#include "app/awnings/register.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "tests/animation/open_close_fixture.h"

namespace sv::app {

namespace blindtest {

// A small mesh with one blend shape per name (each moves every vertex a little).
inline std::shared_ptr<sv::Mesh> shaped_mesh(std::initializer_list<const char*> shapes) {
  auto mesh = std::make_shared<sv::Mesh>();
  mesh->set_positions({{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 0.01f, 0}, {-0.5f, 0.01f, 0}});
  mesh->set_indices({0, 1, 2, 0, 2, 3});
  for (const char* n : shapes) {
    sv::BlendShape s;
    s.name = n;
    s.delta_positions = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 0}, {-0.5f, 0, 0}};
    if (auto added = mesh->add_blend_shape(s); !added) throw std::runtime_error(added.error().message);
  }
  return mesh;
}

inline const sv::Quat kClosedSlat = sv::quat_from_euler({-80, 0, 0});
inline const sv::Vec3 kClosedSlatPos{0, -0.004f, 0.003f};
inline const sv::Vec3 kOpenSlatPos{0, -0.02f, 0};

// child 0 closed pose, child 1 slat, child 2 attachment point.
inline sv::Node& make_module(sv::Scene& scene, sv::Node* parent, const std::shared_ptr<sv::Mesh>& slat_mesh) {
  sv::Node& m = scene.create_node("SlatModule", parent);
  sv::Node& closed = scene.create_node("ClosedPose", &m);
  closed.transform().set_local_position(kClosedSlatPos);
  closed.transform().set_local_rotation(kClosedSlat);
  sv::Node& slat = scene.create_node("Slat", &m);
  slat.transform().set_local_position(kOpenSlatPos);
  slat.add_component<sv::BlendShapeRenderer>().set_shared_mesh(slat_mesh);
  scene.create_node("Attach", &m).transform().set_local_position({0, -0.045f, 0});
  return m;
}

struct Blind : animtest::Panel {
  sv::Scene templates{true};
  sv::Node* model = nullptr;
  sv::app::ZsaluziaController* z = nullptr;
  sv::BlendShapeRenderer *head = nullptr, *rails = nullptr;

  // Limits in centimetres; the blind is created at once (it starts on the next frame).
  explicit Blind(int minWidth = 100, int maxWidth = 300, int minHeight = 50, int maxHeight = 250) {
    sv::app::register_awnings_types();
    auto it = std::make_shared<sv::app::item>();
    it->name = "Venetian blind";
    it->assetName = "VenetianBlind";
    it->minWidth = minWidth;
    it->maxWidth = maxWidth;
    it->minHeight = minHeight;
    it->maxHeight = maxHeight;
    it->animation = true;
    c->item = it;

    auto slat_mesh = shaped_mesh({"width"});
    sv::Node& tmpl = make_module(templates, nullptr, slat_mesh);

    model = &scene.create_node("VenetianBlind", spawn);
    sv::Node& headNode = scene.create_node("HeadBox", model);
    head = &headNode.add_component<sv::BlendShapeRenderer>();
    head->set_shared_mesh(shaped_mesh({"width"}));
    sv::Node& railNode = scene.create_node("Rails", model);
    rails = &railNode.add_component<sv::BlendShapeRenderer>();
    rails->set_shared_mesh(shaped_mesh({"width", "height"}));
    sv::Node& slats = scene.create_node("Slats", model);
    slats.transform().set_local_position({0, -0.1f, 0});
    sv::Node& first = make_module(scene, &slats, slat_mesh);

    z = &model->add_component<sv::app::ZsaluziaController>();
    z->baseWidth = {head, 0, 0, 200};
    z->baseHeight = {rails, 1, 0, 150};
    z->prefabWidth = {nullptr, 0, 0, 200};
    z->Prefab.node = &tmpl;
    z->prefabParent = &slats;
    z->objectList = {&first};
  }

  std::size_t modules() const { return z->objectList.size(); }
  sv::Node* slat(std::size_t i) const { return z->objectList[i]->child(1); }
  float slat_weight(std::size_t i) const {
    return slat(i)->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(0);
  }
};

}  // namespace blindtest

}  // namespace sv::app
