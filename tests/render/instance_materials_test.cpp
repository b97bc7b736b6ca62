// Instantiated models own their materials: painting one instance reaches neither the
// template (the loaded bundle) nor another instance; pieces instantiated into a model share
// that model's copies; meshes stay shared until a writer takes its own.
#include <gtest/gtest.h>

#include "engine/core/instantiate.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/register.h"
#include "engine/render/renderer.h"

namespace sv {
namespace {

// A component that names a material of its model, as a colour setter does.
class Painter : public Component {
 public:
  std::shared_ptr<Material> target;
  static void reflect(TypeBuilder<Painter>& t) { t.field("target", &Painter::target); }
};

const Color kGrey{0.5f, 0.5f, 0.5f, 1}, kRed{1, 0, 0, 1};

// Model (Painter -> Frame; MeshRenderer [Frame, Fabric])
//   Bar (MeshRenderer [Frame]; MeshFilter sharing the model's mesh)
// kept in a dormant scene as a bundle keeps its assets; a second template "Slat" uses Frame.
struct InstanceMaterials : ::testing::Test {
  Scene world;
  Scene bundle{true};
  std::shared_ptr<Material> frame = std::make_shared<Material>(find_shader("Standard"), "Frame");
  std::shared_ptr<Material> fabric = std::make_shared<Material>(find_shader("Standard"), "Fabric");
  std::shared_ptr<Mesh> mesh = std::make_shared<Mesh>("Box");
  Node& model = bundle.create_node("Model");
  Node& slat = bundle.create_node("Slat");

  void SetUp() override {
    register_render_types();
    register_component<Painter>("Painter");
    frame->set_color(kGrey);
    mesh->set_positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    model.add_component<Painter>().target = frame;
    model.add_component<MeshRenderer>().set_shared_materials({frame, fabric});
    Node& bar = bundle.create_node("Bar", &model);
    bar.add_component<MeshFilter>().mesh = mesh;
    bar.add_component<MeshRenderer>().set_shared_materials({frame});
    slat.add_component<MeshRenderer>().set_shared_materials({frame});
  }
  static Material& frame_of(Node& n) { return *n.get_component<MeshRenderer>()->shared_material(0); }
};

TEST_F(InstanceMaterials, PaintingOneInstanceReachesNeitherTheTemplateNorAnother) {
  Node& a = instantiate_into(world, model);
  Node& b = instantiate_into(world, model);
  Node& bar_a = *a.find("Bar");

  // One copy per instance, shared by every reference inside it, named as the original.
  Material& copy = frame_of(a);
  EXPECT_NE(&copy, frame.get());
  EXPECT_EQ(copy.name, "Frame");
  EXPECT_EQ(&frame_of(bar_a), &copy);
  EXPECT_EQ(a.get_component<Painter>()->target.get(), &copy);
  EXPECT_NE(&frame_of(b), &copy);
  EXPECT_NE(a.get_component<MeshRenderer>()->shared_material(1), fabric);

  a.get_component<Painter>()->target->set_color(kRed);
  EXPECT_EQ(frame_of(bar_a).color(), kRed);
  EXPECT_EQ(frame->color(), kGrey) << "the bundle's material";
  EXPECT_EQ(frame_of(b).color(), kGrey) << "another model";
  EXPECT_EQ(frame_of(instantiate_into(world, model)).color(), kGrey) << "a model loaded later";
}

TEST_F(InstanceMaterials, PiecesInstantiatedIntoAModelUseItsCopies) {
  Node& a = instantiate_into(world, model);
  Node& b = instantiate_into(world, model);
  Node& piece_a = instantiate(slat, a.find("Bar"));
  Node& piece_b = instantiate(slat, &b);
  EXPECT_EQ(&frame_of(piece_a), &frame_of(a));
  EXPECT_EQ(&frame_of(piece_b), &frame_of(b));
  // A piece cloned from inside the model keeps the model's copy too.
  Node& again = instantiate(piece_a, &a);
  EXPECT_EQ(&frame_of(again), &frame_of(a));

  frame_of(a).set_color(kRed);
  EXPECT_EQ(frame_of(piece_a).color(), kRed);
  EXPECT_EQ(frame_of(piece_b).color(), kGrey);
  EXPECT_EQ(frame_of(slat).color(), kGrey);
}

TEST_F(InstanceMaterials, MeshesStaySharedUntilWritten) {
  Node& a = instantiate_into(world, model);
  Node& b = instantiate_into(world, model);
  MeshFilter* fa = a.find("Bar")->get_component<MeshFilter>();
  MeshFilter* fb = b.find("Bar")->get_component<MeshFilter>();
  EXPECT_EQ(fa->mesh, mesh);
  EXPECT_EQ(fb->mesh, mesh);

  Mesh* own = fa->own_mesh();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(fa->own_mesh(), own) << "the copy is made once";
  own->set_positions({{0, 0, 0}, {5, 0, 0}, {0, 5, 0}});
  EXPECT_EQ(mesh->positions()[1], Vec3(1, 0, 0));
  EXPECT_EQ(fb->mesh, mesh);

  fa->mesh = mesh;  // given a shared mesh again: the next write copies again
  EXPECT_NE(fa->own_mesh(), mesh.get());
}

}  // namespace
}  // namespace sv
