/*
 * Checks mesh data, blend-shape deformation and the built-in primitives. Deformation writes the
 * rest pose plus weighted deltas into buffers owned by the caller and leaves the mesh as it was.
 * Setters accept index and uv data that does not fit, which validate reports afterwards, whereas
 * blend shapes are checked as they are added.
 */
#include "engine/render/mesh.h"

#include <gtest/gtest.h>

#include "engine/render/primitives.h"

namespace sv {
namespace {

void expect_near(Vec3 a, Vec3 b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// One triangle with two shapes: "Width" pushes vertices 1 and 2 along +x, "Lift" raises
// vertex 2 and tilts its normal towards +z.
std::shared_ptr<Mesh> slat() {
  // Positions go in before the shapes because each shape's delta count is compared with the vertex
  // count. The order 0, 2, 1 gives an edge cross product of (0,0,-1), in agreement with the
  // normals.
  auto m = std::make_shared<Mesh>("Slat");
  m->set_positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  m->set_normals({{0, 0, -1}, {0, 0, -1}, {0, 0, -1}});
  m->set_uvs({{0, 0}, {1, 0}, {0, 1}});
  m->set_indices({0, 2, 1});
  // Normal deltas may be left empty, in which case the shape moves positions only.
  EXPECT_TRUE(m->add_blend_shape({"Width", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {}}));
  EXPECT_TRUE(m->add_blend_shape({"Lift", {{0, 0, 0}, {0, 0, 0}, {0, 2, 0}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 2}}}));
  return m;
}

struct DeformCase {
  // Percentages in the order the shapes were added: Width, then Lift.
  std::vector<float> weights;
  Vec3 vertex2;
};

TEST(Mesh, DeformAddsWeightOverHundredOfEachDelta) {
  auto m = slat();
  const DeformCase cases[] = {
      {{}, {0, 1, 0}},            // no weights: rest pose
      {{50}, {0.5f, 1, 0}},       // missing weights count 0
      {{100, 100}, {1, 3, 0}},    // shapes add up
      {{150, 0}, {1.5f, 1, 0}},   // beyond 100 extrapolates
      {{-50, 25}, {-0.5f, 1.5f, 0}},
      {{0, 0, 100}, {0, 1, 0}},   // a weight for a shape the mesh lacks is ignored
  };
  // The buffers are reused across cases, so each call has to replace their contents, not add to
  // them.
  std::vector<Vec3> p, n;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.weights));
    // For weights -50 and 25, vertex 2 starts at (0,1,0), gains -0.5 * (1,0,0) and 0.25 * (0,2,0),
    // and ends at (-0.5, 1.5, 0).
    deform_mesh(*m, c.weights, p, n);
    ASSERT_EQ(p.size(), 3u);
    expect_near(p[2], c.vertex2);
    expect_near(p[0], {0, 0, 0});
  }
}

TEST(Mesh, DeformedNormalsAreRenormalised) {
  auto m = slat();
  std::vector<Vec3> p, n;
  const float w[] = {0, 150};  // (0,0,-1) + 1.5 * (0,0,2) = (0,0,2), renormalised
  deform_mesh(*m, w, p, n);
  expect_near(n[2], {0, 0, 1});
  expect_near(n[0], {0, 0, -1});
}

TEST(Mesh, BlendShapesAreFoundByNameAndCheckedOnAdd) {
  auto m = slat();
  EXPECT_EQ(m->blend_shape_count(), 2u);
  EXPECT_EQ(m->blend_shape_index("Lift"), 1);
  EXPECT_EQ(m->blend_shape_index("Nope"), -1);
  EXPECT_EQ(m->blend_shape_name(0), "Width");

  auto short_deltas = m->add_blend_shape({"Short", {{0, 0, 0}}, {}});
  ASSERT_FALSE(short_deltas);
  EXPECT_EQ(short_deltas.error().kind, ErrorKind::invalid);
  EXPECT_NE(short_deltas.error().message.find("\"Short\""), std::string::npos);
  EXPECT_FALSE(m->add_blend_shape({"Width", std::vector<Vec3>(3), {}}));   // name taken
  // The three position deltas fit, but two normal deltas cannot cover three vertices.
  EXPECT_FALSE(m->add_blend_shape({"Odd", std::vector<Vec3>(3), std::vector<Vec3>(2)}));
  EXPECT_EQ(m->blend_shape_count(), 2u);
}

TEST(Mesh, BoundsFollowPositionsUnlessOverridden) {
  auto m = slat();
  EXPECT_EQ(m->bounds().center, Vec3(0.5f, 0.5f, 0));
  EXPECT_EQ(m->bounds().extents, Vec3(0.5f, 0.5f, 0));
  auto r0 = m->revision();
  m->set_positions({{-2, 0, 0}, {2, 0, 0}, {0, 4, 0}});
  EXPECT_GT(m->revision(), r0);
  EXPECT_EQ(m->bounds().min(), Vec3(-2, 0, 0));
  EXPECT_EQ(m->bounds().max(), Vec3(2, 4, 0));

  // Bounds take a centre and half-sizes, so this box spans -10 to 10 on each axis.
  m->set_bounds({{0, 0, 0}, {10, 10, 10}});  // widened, as for a mesh whose shapes reach further
  EXPECT_EQ(m->bounds().extents, Vec3(10));
  m->recalculate_bounds();
  EXPECT_EQ(m->bounds().max(), Vec3(2, 4, 0));
}

TEST(Mesh, ValidateNamesWhatDoesNotFit) {
  auto m = slat();
  EXPECT_TRUE(m->validate());
  // With three vertices the highest usable index is 2, so 3 is the first that is out of range.
  m->set_indices({0, 1, 3});
  auto r = m->validate();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("index 3"), std::string::npos);
  m->set_indices({0, 1});
  EXPECT_FALSE(m->validate());
  // The indices are made valid again first, so the uv count alone causes the next failure.
  m->set_indices({0, 1, 2});
  m->set_uvs({{0, 0}});
  EXPECT_FALSE(m->validate());
}

TEST(Mesh, CubeIsTwentyFourVerticesWoundOutwards) {
  auto cube = make_primitive_mesh(PrimitiveType::cube);
  ASSERT_TRUE(cube->validate());
  // Six faces with four corners each, unshared so that each face has its own normals, make 24
  // vertices and 12 triangles.
  EXPECT_EQ(cube->vertex_count(), 24u);
  EXPECT_EQ(cube->triangle_count(), 12u);
  EXPECT_EQ(cube->uvs().size(), 24u);
  EXPECT_EQ(cube->bounds().center, Vec3(0));
  EXPECT_EQ(cube->bounds().size(), Vec3(1));
  // Authored normals point away from the centre, and the winding agrees with them.
  auto authored = cube->normals();
  for (std::size_t i = 0; i < 24; ++i) EXPECT_GT(glm::dot(authored[i], cube->positions()[i]), 0.4f) << i;
  // Recomputing derives the normals from the winding, so a face wound inwards would come out
  // negated against the saved copy.
  cube->recalculate_normals();
  for (std::size_t i = 0; i < 24; ++i) expect_near(cube->normals()[i], authored[i]);
}

TEST(Mesh, FlatPrimitivesFaceTheirDocumentedSide) {
  auto quad = make_primitive_mesh(PrimitiveType::quad);
  auto plane = make_primitive_mesh(PrimitiveType::plane);
  quad->recalculate_normals();
  plane->recalculate_normals();
  expect_near(quad->normals()[0], {0, 0, -1});
  expect_near(plane->normals()[0], {0, 1, 0});
  // The plane is ten units along x and z and has no thickness.
  EXPECT_EQ(plane->bounds().size(), Vec3(10, 0, 10));
}

}  // namespace
}  // namespace sv
