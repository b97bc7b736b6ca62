// The door canopy in a workspace built in code: the width and the projection drive their
// blend shapes from the raw slider positions, unclamped, and the label shows both in the
// item's centimetres; a list entry that names no mesh is the engine's null reference.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <memory>

#include "app/canopies/CanopyController.h"
#include "app/canopies/register.h"
#include "app/catalogue/records.h"
#include "engine/core/log.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "tests/workspace/controller_fixture.h"

namespace sv::app {
namespace {

std::shared_ptr<sv::Mesh> two_shapes() {
  auto mesh = std::make_shared<sv::Mesh>();
  mesh->set_positions({{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 0.9f}});
  mesh->set_indices({0, 1, 2});
  for (const char* n : {"width", "depth"}) {
    sv::BlendShape s;
    s.name = n;
    s.delta_positions = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    if (!mesh->add_blend_shape(s)) throw std::logic_error(std::string("blend shape refused: ") + n);
  }
  return mesh;
}

struct Canopy : wstest::Workspace {
  sv::BlendShapeRenderer* shapes = nullptr;
  CanopyController* canopy = nullptr;
  Canopy() {
    register_canopies_types();
    auto it = std::make_shared<item>();
    it->assetName = "DoorCanopy";
    it->minWidth = 120;
    it->maxWidth = 220;
    it->minHeight = 90;
    it->maxHeight = 150;
    c->item = it;
    sv::Node& model = scene.create_node("DoorCanopy", spawn);
    model.set_active(false);  // enabled once its fields are in, as a loaded bundle is
    shapes = &model.add_component<sv::BlendShapeRenderer>();
    shapes->set_shared_mesh(two_shapes());
    canopy = &model.add_component<CanopyController>();
    canopy->widthObjects = {{shapes, 0, 0, 100}};
    canopy->depthObjects = {{shapes, 1, 0, 100}};
    model.set_active(true);
    frames(2);
  }
};

TEST(CanopyController, WidthAndProjectionFollowTheSlidersInTheItemsCentimetres) {
  struct Row {
    float w, h;
    float widthWeight, depthWeight;
    const char* label;
  };
  const Row rows[] = {
      {0, 0, 0, 0, "120 x 90\ncm"},
      {0.5f, 0, 50, 0, "170 x 90\ncm"},
      {0.5f, 1, 50, 100, "170 x 150\ncm"},
      {1.2f, 0.25f, 120, 25, "240 x 105\ncm"},  // a raw value past 1 extrapolates
  };
  Canopy k;
  EXPECT_EQ(k.sizeText->text, "120 x 90\ncm");  // its smallest size, before any event
  for (const Row& r : rows) {
    k.c->SetRAWWidth(r.w);
    k.c->SetRAWHeight(r.h);
    k.canopy->SetRAWWidth(r.w);  // past the slider's range only by hand: the controller holds it to 0..1
    EXPECT_FLOAT_EQ(k.shapes->get_blend_shape_weight(0), r.widthWeight) << r.label;
    EXPECT_FLOAT_EQ(k.shapes->get_blend_shape_weight(1), r.depthWeight) << r.label;
    EXPECT_EQ(k.sizeText->text, r.label);
  }
}

TEST(CanopyController, AnEntryWithoutItsMeshIsANullReferenceNamingIt) {
  Canopy k;
  k.canopy->depthObjects.push_back({});
  sv::LogCapture log;
  k.c->SetRAWHeight(0.5f);
  EXPECT_FLOAT_EQ(k.shapes->get_blend_shape_weight(1), 50);  // the entries before it are sized
  EXPECT_NE(log.text().find("CanopyController.depthObjects.rnd"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace sv::app
