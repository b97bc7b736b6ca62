// Test keeps a node on a stretched mesh's vertex; ClothDeform follows two reference nodes.
#include <gtest/gtest.h>

#include "app/shutters/ClothDeform.h"
#include "tests/shutters/shutters_fixture.h"

namespace sv::app {

namespace {

using namespace sv::app;

struct Follow {
  shtest::Scene s;
  sv::Node* root = nullptr;
  sv::BlendShapeRenderer* r = nullptr;
  sv::Node* pivot = nullptr;
  Test* t = nullptr;
  // A 1 m box whose shape 0 pulls its bottom 1 m down; the pivot at `at`.
  explicit Follow(sv::Vec3 at) {
    root = &s.scene.create_node("Frame");
    auto mesh = shtest::box_mesh({-0.5f, -1, 0}, {0.5f, 0, 0.1f});
    shtest::add_shape(*mesh, "h", [](sv::Vec3 p) { return p.y < -0.5f; }, {0, -1, 0});
    r = &root->add_component<sv::BlendShapeRenderer>();
    r->set_shared_mesh(mesh);
    pivot = &s.scene.create_node("Cap", root);
    pivot->transform().set_local_position(at);
    t = &root->add_component<Test>();
    t->rend = r;
    t->Pivot = pivot;
    s.frame();
  }
};

TEST(Test, ChoosesTheLowerIndexOfTwoEquallyNearVertices) {
  // Half way between corner 0 (-0.5, -1, 0) and corner 1 (0.5, -1, 0).
  Follow f({0, -1.2f, 0});
  EXPECT_EQ(f.t->index, 0);
  EXPECT_NEAR(f.t->offset.x, 0.5f, 1e-6f);
  // Nearer to corner 1 by a hair: it wins.
  Follow g({0.001f, -1.2f, 0});
  EXPECT_EQ(g.t->index, 1);
}

TEST(Test, AHeightChangeBakesAtOnceAndAgainATenthOfASecondAfterTheLast) {
  Follow f({0.5f, -1.05f, 0});
  f.r->set_blend_shape_weight(0, 50);
  f.s.c->SetHeight(0.1f);
  EXPECT_EQ(f.t->bakes(), 1);
  EXPECT_NEAR(f.pivot->transform().local_position().y, -1.55f, 1e-5f);
  f.s.frame(0.05f);
  f.r->set_blend_shape_weight(0, 100);
  f.s.c->SetHeight(0.2f);  // within 0.1 s: bakes at once, restarts the wait
  EXPECT_EQ(f.t->bakes(), 2);
  f.s.frame(0.06f);
  EXPECT_EQ(f.t->bakes(), 2);
  f.s.frame(0.06f);
  EXPECT_EQ(f.t->bakes(), 3);
  EXPECT_NEAR(f.pivot->transform().local_position().y, -2.05f, 1e-5f);
  f.s.frame(0.2f);
  EXPECT_EQ(f.t->bakes(), 3);
}

struct Cloth {
  shtest::Scene s;
  sv::Node *a, *b;
  ClothDeform* d = nullptr;
  sv::BlendShapeRenderer* r = nullptr;
  std::shared_ptr<sv::Mesh> original;
  Cloth(sv::Vec3 A, sv::Vec3 B) {
    sv::Node& root = s.scene.create_node("Fabric");
    original = shtest::box_mesh({-0.5f, -1, 0}, {0.5f, 0, 0.01f});
    r = &root.add_component<sv::BlendShapeRenderer>();
    r->set_shared_mesh(original);
    a = &s.scene.create_node("A");
    b = &s.scene.create_node("B");
    a->transform().set_position(A);
    b->transform().set_position(B);
    d = &root.add_component<ClothDeform>();
    d->rnd = r;
    d->a = a;
    d->b = b;
    s.frame();
  }
};

TEST(ClothDeform, ReferencesOnAVerticalLineLeaveTheFabricAsItWas) {
  // A, B and A + 0.5 up on one line: no vertical plane, points stay.
  Cloth c({0, 0, 0}, {0, -1, 0});
  EXPECT_EQ(c.d->verticalPlane.normal, sv::Vec3(0));
  for (int i = 0; i < 5; ++i) c.s.frame(0.02f);
  EXPECT_EQ(c.r->shared_mesh()->positions(), c.original->positions());
}

TEST(ClothDeform, FollowsTheReferencesAndPutsTheFabricBack) {
  Cloth c({0, 0, 0}, {0, -1, 1});
  const std::vector<sv::Vec3> start = c.r->shared_mesh()->positions();
  EXPECT_NE(c.r->shared_mesh(), c.original);  // its own copy
  c.b->transform().set_position({0, -1, 2});
  c.s.frame(0.02f);
  const auto& moved = c.r->shared_mesh()->positions();
  bool changed = false;
  for (std::size_t i = 0; i < moved.size(); ++i) changed |= glm::length(moved[i] - start[i]) > 1e-3f;
  EXPECT_TRUE(changed);
  EXPECT_EQ(c.original->positions(), start);  // the bundle's mesh is untouched
  auto mesh = c.r->shared_mesh();
  sv::destroy_immediate(c.d->node());
  EXPECT_EQ(mesh->positions(), start);
}

// A hem on a rail: the fabric and the rail's two ends under one product root.
struct Hem {
  shtest::Scene s;
  sv::Node *product, *fabric, *rail, *a, *b;
  ClothDeform* d = nullptr;
  sv::BlendShapeRenderer* r = nullptr;
  Hem() {
    product = &s.scene.create_node("Product");
    fabric = &s.scene.create_node("Hem", product);
    fabric->transform().set_local_position({0, -1, 0});
    r = &fabric->add_component<sv::BlendShapeRenderer>();
    r->set_shared_mesh(shtest::box_mesh({-0.5f, -0.05f, 0}, {0.5f, 0.05f, 0.01f}));
    rail = &s.scene.create_node("Rail", product);
    rail->transform().set_local_position({0, -1, 0});
    a = &s.scene.create_node("EndL", rail);
    b = &s.scene.create_node("EndR", rail);
    a->transform().set_local_position({-0.5f, 0, 0});
    b->transform().set_local_position({0.5f, 0, 0});
    d = &fabric->add_component<ClothDeform>();
    d->rnd = r;
    d->a = a;
    d->b = b;
    s.frame();
  }
};

TEST(ClothDeform, TheFabricFollowsItsRailDownAndStaysPutWhenTheWholeProductMoves) {
  Hem h;
  const std::vector<sv::Vec3> start = h.r->shared_mesh()->positions();
  // Placed, turned to face the room and lifted onto the wall after the start.
  h.product->transform().set_position({1, 2, 3});
  h.product->transform().set_rotation(glm::angleAxis(glm::radians(180.0f), sv::Vec3(0, 1, 0)));
  h.s.frame(0.02f);
  for (std::size_t i = 0; i < start.size(); ++i)
    EXPECT_LT(glm::length(h.r->shared_mesh()->positions()[i] - start[i]), 1e-4f) << i;
  // The rail goes 0.7 m down and 0.02 m out: every vertex goes with it.
  h.rail->transform().set_local_position({0, -1.7f, 0.02f});
  h.s.frame(0.02f);
  for (std::size_t i = 0; i < start.size(); ++i) {
    const sv::Vec3 moved = h.r->shared_mesh()->positions()[i] - start[i];
    EXPECT_NEAR(moved.x, 0, 1e-4f) << i;
    EXPECT_NEAR(moved.y, -0.7f, 1e-4f) << i;
    EXPECT_NEAR(moved.z, 0.02f, 1e-4f) << i;
  }
  // Only the ends moving apart (a wider rail) leaves it where it is: the width is the shape key's.
  h.rail->transform().set_local_position({0, -1, 0});
  h.a->transform().set_local_position({-0.9f, 0, 0});
  h.b->transform().set_local_position({0.9f, 0, 0});
  h.s.frame(0.02f);
  for (std::size_t i = 0; i < start.size(); ++i)
    EXPECT_LT(glm::length(h.r->shared_mesh()->positions()[i] - start[i]), 1e-4f) << i;
}

TEST(ClothDeform, PlaneThroughThreePoints) {
  sv::Plane p = ClothDeform::PlaneThrough({0, 1, 0}, {1, 1, 0}, {0, 1, 1});
  EXPECT_NEAR(std::abs(p.normal.y), 1, 1e-6f);
  EXPECT_NEAR(ClothDeform::Project(p, {3, 5, 2}).y, 1, 1e-6f);
}

}  // namespace

}  // namespace sv::app
