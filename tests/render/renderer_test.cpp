/*
 * Checks what renderers report and draw: world bounds, blend-shape deformation and materials. A
 * MeshRenderer gets its mesh from the MeshFilter on the same node, whereas a BlendShapeRenderer
 * holds its mesh and weights itself and caches the deformed result. Both start from shared
 * resources; asking a renderer for its material makes a private copy that it draws from then on,
 * until a new shared material is set. Scene-based tests get a fresh scene from the fixture.
 */
#include "engine/render/renderer.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/render/primitives.h"

namespace sv {
namespace {

void expect_near(Vec3 a, Vec3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// A 2 x 1 x 1 box (x from 0 to 2) whose shape 0 stretches the far end by +1 in x at 100.
std::shared_ptr<Mesh> stretch_box() {
  auto m = std::make_shared<Mesh>("Stretch");
  std::vector<Vec3> p;
  std::vector<Vec3> d;
  // With x outermost and z innermost, vertices 0 to 3 lie at x = 0 and 4 to 7 at x = 2. Vertex 7
  // is (2, 0.5, 0.5), the far corner that later tests follow.
  for (float x : {0.0f, 2.0f})
    for (float y : {-0.5f, 0.5f})
      for (float z : {-0.5f, 0.5f}) {
        p.push_back({x, y, z});
        // The near end gets a zero delta and stays in place, so the shape lengthens the box
        // without shifting it.
        d.push_back({x > 0 ? 1.0f : 0.0f, 0, 0});
      }
  m->set_positions(p);
  EXPECT_TRUE(m->add_blend_shape({"Width", d, {}}));
  return m;
}

struct Renderers : ::testing::Test {
  Scene scene;
};

TEST_F(Renderers, CubePrimitiveCarriesFilterRendererAndCollider) {
  Node& cube = create_primitive(PrimitiveType::cube, scene);
  EXPECT_EQ(cube.name(), "Cube");
  auto* filter = cube.get_component<MeshFilter>();
  auto* renderer = cube.get_component<MeshRenderer>();
  auto* box = cube.get_component<BoxCollider>();
  ASSERT_TRUE(filter && renderer && box);
  EXPECT_EQ(filter->mesh, primitive_mesh(PrimitiveType::cube));
  // The renderer has no mesh of its own here; it reports the one held by the filter beside it.
  EXPECT_EQ(renderer->mesh(), filter->mesh.get());
  EXPECT_EQ(renderer->shared_material(), default_material());
  EXPECT_EQ(box->size, Vec3(1));
  EXPECT_TRUE(renderer->visible());
  EXPECT_EQ(renderer->bounds().size(), Vec3(1));
  renderer->set_enabled(false);
  EXPECT_FALSE(renderer->visible());
}

TEST_F(Renderers, WorldBoundsFollowScaleRotationAndPosition) {
  Node& parent = scene.create_node("Parent");
  parent.transform().set_local_scale({2, 1, 1});
  parent.transform().set_local_position({10, 0, 0});
  Node& cube = create_primitive(PrimitiveType::cube, scene, &parent);
  cube.transform().set_local_position({1, 2, 0});
  cube.transform().set_local_scale({1, 1, 3});
  // Turned a quarter about y, the cube's 3-long z side lies along the parent's x axis,
  // which the parent stretches twice over.
  cube.transform().set_local_euler_angles({0, 90, 0});
  Bounds b = cube.get_component<MeshRenderer>()->bounds();
  // The child's x offset of 1 is doubled by the parent and added to 10, giving 12. The half-length
  // of 1.5 along z turns onto x and doubles to 3, while y and z keep 0.5.
  expect_near(b.center, {12, 2, 0});
  expect_near(b.extents, {3, 0.5f, 0.5f});
}

TEST_F(Renderers, RendererWithoutFilterHasEmptyBoundsAtItsNode) {
  Node& n = scene.create_node("Bare");
  n.transform().set_local_position({1, 2, 3});
  auto& r = n.add_component<MeshRenderer>();
  EXPECT_EQ(r.mesh(), nullptr);
  // Without a mesh the box shrinks to a point at the node's world position, not at the origin.
  EXPECT_EQ(r.bounds().center, Vec3(1, 2, 3));
  EXPECT_EQ(r.bounds().extents, Vec3(0));
}

TEST_F(Renderers, BlendShapeBoundsFollowWeightsAndScale) {
  Node& n = scene.create_node("Slat");
  n.transform().set_local_scale({2, 1, 1});
  auto& r = n.add_component<BlendShapeRenderer>();
  r.set_shared_mesh(stretch_box());
  expect_near(r.bounds().max(), {4, 0.5f, 0.5f});
  r.set_blend_shape_weight(0, 100);
  EXPECT_EQ(r.get_blend_shape_weight(0), 100);
  // Local bounds include the deformation but not the node's scale: x reaches 2 + 1 = 3 here, and
  // the scale of 2 makes it 6 in the world.
  expect_near(r.local_bounds().max(), {3, 0.5f, 0.5f});
  expect_near(r.bounds().max(), {6, 0.5f, 0.5f});
  // Weights are not clamped at 100: 2 + 2.5 = 4.5, and the scale of 2 takes it to 9.
  r.set_blend_shape_weight(0, 250);
  expect_near(r.bounds().max(), {9, 0.5f, 0.5f});
}

TEST_F(Renderers, DeformedShapeIsCachedUntilWeightsOrMeshDataChange) {
  auto& r = scene.create_node("Slat").add_component<BlendShapeRenderer>();
  auto mesh = stretch_box();
  r.set_shared_mesh(mesh);
  r.set_blend_shape_weight(0, 50);
  const auto rev = r.deform_revision();
  // Reading the revision may bring the cache up to date, but with unchanged inputs it has to
  // return the same number, or users of the revision would redo their work for nothing.
  EXPECT_EQ(r.deform_revision(), rev);  // nothing changed: no new deformation
  expect_near(r.deformed().positions[7], {2.5f, 0.5f, 0.5f});

  r.set_blend_shape_weight(0, 100);
  EXPECT_NE(r.deform_revision(), rev);
  expect_near(r.deformed().positions[7], {3, 0.5f, 0.5f});

  // Someone rewrites the shared mesh's vertices (cloth following its anchors).
  auto p = mesh->positions();
  p[7].y = 5;
  // The renderer is not told about this change. It has to notice that the mesh's data moved on,
  // and the weight of 100 still applies on top, so x stays 3 while y becomes 5.
  mesh->set_positions(p);
  expect_near(r.deformed().positions[7], {3, 5, 0.5f});
}

TEST_F(Renderers, BakeIsANewMeshUntouchedByLaterWeights) {
  auto& r = scene.create_node("Slat").add_component<BlendShapeRenderer>();
  auto mesh = stretch_box();
  // A single triangle is enough to show that the bake carries the indices over.
  mesh->set_indices({0, 1, 2});
  r.set_shared_mesh(mesh);
  r.set_blend_shape_weight(0, 40);
  std::shared_ptr<Mesh> baked = r.bake();
  ASSERT_NE(baked, mesh);
  EXPECT_EQ(baked->name, "Stretch (Baked)");
  // The weights are already folded into the positions, so keeping the shapes would let them be
  // applied twice.
  EXPECT_EQ(baked->blend_shape_count(), 0u);
  EXPECT_EQ(baked->indices(), mesh->indices());
  expect_near(baked->positions()[7], {2.4f, 0.5f, 0.5f});

  r.set_blend_shape_weight(0, 100);
  expect_near(baked->positions()[7], {2.4f, 0.5f, 0.5f});
  expect_near(mesh->positions()[7], {2, 0.5f, 0.5f});  // the shared mesh keeps its rest pose

  // This form fills a mesh the caller owns: its single old vertex gives way to the box's eight,
  // but its name stays.
  Mesh into("Reused");
  into.set_positions({{9, 9, 9}});
  r.bake(into);
  EXPECT_EQ(into.name, "Reused");
  EXPECT_EQ(into.vertex_count(), 8u);
  expect_near(into.positions()[7], {3, 0.5f, 0.5f});
}

TEST_F(Renderers, WeightForAMissingShapeIsIgnoredWithAWarning) {
  auto& r = scene.create_node("Slat").add_component<BlendShapeRenderer>();
  r.set_shared_mesh(stretch_box());
  // The capture has to exist before the calls whose warnings it is to collect.
  LogCapture log;
  // The box has one shape, index 0, so 1 lies just past the end and -1 just before the start.
  // Neither call may store a weight.
  r.set_blend_shape_weight(1, 50);
  r.set_blend_shape_weight(-1, 50);
  EXPECT_TRUE(log.contains("no blend shape 1"));
  EXPECT_EQ(r.get_blend_shape_weight(1), 0);
  EXPECT_EQ(r.deformed().positions.size(), 8u);
}

TEST_F(Renderers, MaterialInstanceIsPerRendererAndLeavesTheSharedOneAlone) {
  auto shared = std::make_shared<Material>(find_shader("Standard"), "Fabric");
  shared->set_color({0, 0, 1, 1});
  Node& a = create_primitive(PrimitiveType::cube, scene);
  Node& b = create_primitive(PrimitiveType::cube, scene);
  auto* ra = a.get_component<MeshRenderer>();
  auto* rb = b.get_component<MeshRenderer>();
  ra->set_shared_material(shared);
  rb->set_shared_material(shared);

  // Reading the drawn material does not create a copy; only material() does that, on its first
  // call.
  EXPECT_EQ(ra->drawn_material(), shared);
  std::shared_ptr<Material> inst = ra->material();
  ASSERT_TRUE(inst);
  EXPECT_NE(inst, shared);
  EXPECT_EQ(inst->name, "Fabric (Instance)");
  EXPECT_EQ(inst->color(), (Color{0, 0, 1, 1}));  // starts as a copy
  EXPECT_EQ(ra->material(), inst);                // the same copy afterwards

  inst->set_color({1, 0, 0, 1});
  inst->set_main_texture_scale({3, 4});
  EXPECT_EQ(shared->color(), (Color{0, 0, 1, 1}));
  EXPECT_EQ(shared->main_texture_scale(), Vec2(1, 1));
  // The shared slot still names the original, while drawing prefers the private copy. Code that
  // edits the shared material would therefore no longer affect this renderer.
  EXPECT_EQ(ra->shared_material(), shared);
  EXPECT_EQ(ra->drawn_material(), inst);
  EXPECT_EQ(rb->drawn_material(), shared);  // the other renderer still draws the shared one

  // A new shared material replaces the slot, copy and all.
  auto other = std::make_shared<Material>(find_shader("Unlit/Texture"), "Other");
  ra->set_shared_material(other);
  EXPECT_FALSE(ra->has_material_instance());
  EXPECT_EQ(ra->drawn_material(), other);
  // The old private copy was dropped with its slot, so the next request copies the new shared
  // material and takes its name.
  EXPECT_EQ(ra->material()->name, "Other (Instance)");
}

TEST_F(Renderers, MaterialSlotsOutOfRangeReadAsNone) {
  auto& r = scene.create_node("N").add_component<MeshRenderer>();
  EXPECT_EQ(r.material(0), nullptr);
  EXPECT_EQ(r.shared_material(3), nullptr);
  // The second argument is the slot. Writing to slot 2 grows the list to three entries and leaves
  // 0 and 1 empty.
  r.set_shared_material(default_material(), 2);
  EXPECT_EQ(r.material_count(), 3u);
  EXPECT_EQ(r.material(1), nullptr);  // an empty slot has nothing to copy
  EXPECT_NE(r.material(2), nullptr);
}

}  // namespace
}  // namespace sv
