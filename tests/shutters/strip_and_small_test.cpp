// The strip blind, the small sizers and the simple sized models.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/colours/ColorSetter.h"
#include "app/shutters/SimpleModels.h"
#include "app/shutters/SlatShutter.h"
#include "app/shutters/SmallSizers.h"
#include "app/shutters/Szalagfuggony.h"
#include "app/workspace/AngleController.h"
#include "app/workspace/ModifySize.h"
#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/ui/widgets.h"
#include "tests/shutters/shutters_fixture.h"

namespace sv::app {

namespace {

using namespace sv::app;

struct Strips {
  shtest::Scene s;
  Szalagfuggony* blind = nullptr;
  // Strips `w` wide, 1 m tall, hanging from their origin; shape 0 adds 2 m of height.
  explicit Strips(float w = 0.09f, float gap = 0.01f, int minW = 200, int maxW = 400) : s(minW, maxW, 100, 300) {
    sv::Node& strip = s.templates.create_node("Strip");
    auto mesh = shtest::box_mesh({-w / 2, -1, 0}, {w / 2, 0, 0.005f});
    shtest::add_shape(*mesh, "height", [](sv::Vec3 p) { return p.y < -0.5f; }, {0, -2, 0});
    auto& r = strip.add_component<sv::BlendShapeRenderer>();
    r.set_shared_mesh(mesh);
    strip.add_component<SetHeight>().toSetHeightSize.emplace_back(&r);
    sv::Node& root = s.scene.create_node("StripBlind");
    blind = &root.add_component<Szalagfuggony>();
    blind->item.node = &strip;
    blind->itemPadding = gap;
    blind->backPadding = 0.03f;
  }
};

TEST(Szalagfuggony, TwoMetresOfNineCentimetreStripsGiveTwentyAndLogTwentyTwo) {
  Strips t;
  sv::LogCapture log;
  t.s.frame();
  EXPECT_NEAR(t.blind->itemWidth, 0.09f, 1e-6f);
  EXPECT_EQ(t.blind->strips().size(), 20u);
  EXPECT_TRUE(log.contains("Items: 22")) << log.text();
  // Side by side, the row (20 x 9 cm and 19 gaps of 1 cm: 1.99 m) centred on the 2 m rail,
  // each keeping its own world width.
  auto strips = t.blind->strips();
  const float left = -0.995f;
  for (std::size_t i = 0; i < strips.size(); ++i) {
    auto b = strips[i]->get_component<sv::Renderer>()->bounds();
    EXPECT_NEAR(b.min().x, left + 0.1f * i, 1e-4f) << i;
    EXPECT_NEAR(b.size().x, 0.09f, 1e-5f);
    EXPECT_NEAR(b.center.z, 0.03f + 0.0025f, 1e-5f);
  }
}

TEST(Szalagfuggony, NarrowerThanOneStripBuildsNone) {
  Strips t(0.3f, 0.01f, 20, 100);
  t.s.frame();
  EXPECT_EQ(t.blind->strips().size(), 0u);
}

TEST(Szalagfuggony, HeightStretchesTheStripsWithoutARebuild) {
  Strips t;
  t.s.frame();
  t.s.c->SetRAWWidth(0.5f);  // 3 m
  t.s.frame();
  auto before = t.blind->strips();
  t.s.c->SetRAWHeight(0.5f);
  t.s.frame();
  EXPECT_EQ(t.blind->strips(), before);
  for (sv::Node* s : before) EXPECT_FLOAT_EQ(s->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(0), 50);
  // The label shows the blind's width, with the strips' height.
  EXPECT_EQ(t.s.label->text, "300 x 200\ncm");
  // New strips take the current height at once.
  t.s.c->SetRAWWidth(0.25f);
  for (sv::Node* s : t.blind->strips()) EXPECT_FLOAT_EQ(s->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(0), 50);
}

TEST(Szalagfuggony, RebuildRemovesTheSlatsOfAnotherProduct) {
  Strips t;
  t.s.frame();
  sv::Node& root = t.s.scene.create_node("Blind");
  auto& z = root.add_component<Zsaluzia>();
  z.shutterPrefab.node = &t.s.slat_template("Slat", 1, 0.1f);
  z.endPrefab.node = z.shutterPrefab.node;
  z.hider = &t.s.scene.create_node("H", &root);
  z.shower = &t.s.scene.create_node("S", &root);
  t.s.frame();
  ASSERT_GT(z.piece_count(), 0);
  t.blind->SetRAWWidth(0.1f);
  t.s.frame();
  EXPECT_TRUE(z.pieces().empty());
  EXPECT_EQ(t.s.scene.find_all_with_tag("REDONY_ITEM").size(), t.blind->strips().size());
}

TEST(SmallSizers, SetSizeBasicListensOnlyWhileEnabled) {
  shtest::Scene s;
  sv::Node& n = s.scene.create_node("Frame");
  auto& r = n.add_component<sv::BlendShapeRenderer>();
  auto mesh = shtest::box_mesh(sv::Vec3(0), sv::Vec3(1));
  shtest::add_shape(*mesh, "w", [](sv::Vec3 p) { return p.x > 0; }, {1, 0, 0});
  shtest::add_shape(*mesh, "h", [](sv::Vec3 p) { return p.y > 0; }, {0, 1, 0});
  r.set_shared_mesh(mesh);
  auto& b = n.add_component<SetSizeBasic>();
  b.widthObjects = {{&r, 0, 10, 90}};
  b.heightObjects = {{&r, 1, 0, 100}};
  s.c->SetRAWWidth(0.5f);
  s.c->SetRAWHeight(0.25f);
  EXPECT_FLOAT_EQ(r.get_blend_shape_weight(0), 50);
  EXPECT_FLOAT_EQ(r.get_blend_shape_weight(1), 25);
  EXPECT_EQ(s.label->text, "200 x 150\ncm");
  b.set_enabled(false);
  s.c->SetRAWWidth(1);
  EXPECT_FLOAT_EQ(r.get_blend_shape_weight(0), 50);
}

// A sizer or colour setter that names nothing it can act on loads and does nothing: the log
// names the component, its node and the empty field.
TEST(SmallSizers, ASizerOrColourSetterWithNothingToActOnWarnsNamingTheField) {
  struct Case {
    const char* what;
    std::function<void(sv::Node&)> add;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"a sizer without meshes", [](sv::Node& n) { n.add_component<SetSizeBasic>(); },
       "SetSizeBasic on \"Product\": no widthObjects and no heightObjects"},
      {"a sizer entry without its mesh",
       [](sv::Node& n) { n.add_component<SetSizeBasic>().widthObjects = {{nullptr, 0, 0, 100}}; },
       "SetSizeBasic on \"Product\": widthObjects[0].rnd names no mesh"},
      {"a colour setter without materials", [](sv::Node& n) { n.add_component<ColorSetter>(); },
       "ColorSetter on \"Product\": no firstMaterial, secondMaterial or thirdMaterial"},
      {"a colour setter entry without its material",
       [](sv::Node& n) { n.add_component<ColorSetter>().thirdMaterial = {{nullptr, "_MainTex"}}; },
       "ColorSetter on \"Product\": thirdMaterial[0] names no material"},
  };
  for (const Case& c : cases) {
    shtest::Scene s;
    sv::LogCapture log;
    c.add(s.scene.create_node("Product"));
    s.frame();
    EXPECT_TRUE(log.contains(c.warning)) << c.what << ":\n" << log.text();
  }
  // One that can act says nothing.
  shtest::Scene s;
  sv::Node& n = s.scene.create_node("Product");
  auto& r = n.add_component<sv::BlendShapeRenderer>();
  r.set_shared_mesh(shtest::box_mesh(sv::Vec3(0), sv::Vec3(1)));
  sv::LogCapture log;
  n.add_component<SetSizeBasic>().widthObjects = {{&r, 0, 0, 100}};
  s.frame();
  EXPECT_FALSE(log.contains("SetSizeBasic on")) << log.text();
}

TEST(SmallSizers, SetWidthAndOffsetHeight) {
  shtest::Scene s(100, 300, 100, 250);
  sv::Node& n = s.scene.create_node("Bar");
  auto bar = shtest::box_mesh(sv::Vec3(0), sv::Vec3(1));
  shtest::add_shape(*bar, "w", [](sv::Vec3 p) { return p.x > 0; }, {1, 0, 0});
  n.add_component<sv::BlendShapeRenderer>().set_shared_mesh(bar);
  auto& w = n.add_component<SetWidth>();
  sv::Node& m = s.scene.create_node("Foot");
  m.transform().set_local_position({0.5f, -1, 0});
  auto& o = m.add_component<OffsetHeight>();
  o.scale = -0.01f;  // the foot goes down as the product grows
  s.frame();
  s.c->SetRAWWidth(0.4f);
  EXPECT_FLOAT_EQ(w.mf->get_blend_shape_weight(0), 40);
  s.c->SetRAWHeight(1);
  EXPECT_NEAR(m.transform().local_position().y, -1 - 1.5f, 1e-6f);
  EXPECT_FLOAT_EQ(m.transform().local_position().x, 0.5f);
}

// ---- simple sized models ----

struct Panel {
  shtest::Scene s{50, 250, 50, 150};
  sv::Node* root = nullptr;
  std::shared_ptr<sv::Mesh> mesh;
  std::shared_ptr<sv::Material> mat = std::make_shared<sv::Material>(sv::find_shader("Standard"), "Frame");
  Panel() {
    root = &s.scene.create_node("Panel");
    mesh = shtest::box_mesh({-0.5f, 0, 0}, {0.5f, 1, 0.1f});
    root->add_component<sv::MeshFilter>().mesh = mesh;
    root->add_component<sv::MeshRenderer>().set_shared_material(mat);
    for (const char* side : {"Left", "Right"}) s.scene.create_node(side, root);
    root->find("Left")->transform().set_local_position({-0.5f, 0, 0});
    root->find("Right")->transform().set_local_position({0.5f, 0, 0});
  }
};

// The added width is shared by the two sides: a 1 m model given 0.25 m is 1.25 m wide.
TEST(Basic, MovesEachSideOutwardByHalfTheAddedWidthAndOffsetsTheMaterials) {
  Panel p;
  auto& b = p.root->add_component<Basic>();
  b.left = p.root->find("Left");
  b.right = p.root->find("Right");
  b.toSetSize = {p.mat};
  p.s.frame();
  p.s.c->SetWidth(0.25f);
  EXPECT_NEAR(b.left->transform().local_position().x, -0.625f, 1e-6f);
  EXPECT_NEAR(b.right->transform().local_position().x, 0.625f, 1e-6f);
  EXPECT_FLOAT_EQ(p.mat->get_float("_SideOffsetX"), 0.125f);
  EXPECT_EQ(p.s.label->text, "125 cm");
  // The label keeps measuring the model's own width, however often the bounds were widened.
  p.s.c->SetWidth(0.25f);
  EXPECT_EQ(p.s.label->text, "125 cm");
}

TEST(Basic, RepeatedWidthEventsWidenItsOwnBoundsTowardsOneMetre) {
  Panel p;
  auto& b = p.root->add_component<Basic>();
  b.left = p.root->find("Left");
  b.right = p.root->find("Right");
  p.s.frame();
  for (int i = 0; i < 30; ++i) p.s.c->SetWidth(0.1f);
  const sv::Bounds bb = p.root->get_component<sv::MeshFilter>()->mesh->bounds();
  EXPECT_NEAR(bb.extents.x, 1, 1e-4f);
  EXPECT_NEAR(bb.extents.z, 1, 1e-4f);
  // The mesh the model was made from is not touched.
  EXPECT_NEAR(p.mesh->bounds().extents.x, 0.5f, 1e-6f);
}

TEST(Basic, SizeSlidersGetTheModelsOwnSize) {
  Panel p;
  p.root->add_component<travenox>().toSetSize = {p.mat};
  sv::Node& slider = p.s.scene.create_node("WidthSlider");
  auto& m = slider.add_component<ModifySize>();
  p.s.c->modifySizes.emplace_back(&m);
  p.s.label->text.clear();
  p.s.frame();
  EXPECT_EQ(p.s.label->text, "100 cm");   // the model's own width from the start
  EXPECT_FLOAT_EQ(m.width, 2.0f - 1.0f);  // 2 whole metres of maximum less the 1 m model
  p.s.c->SetWidth(0.4f);
  EXPECT_EQ(p.s.label->text, "140 cm");
  EXPECT_FLOAT_EQ(p.mat->get_float("_SideOffsetX"), 0.2f);  // each side half of it
}

TEST(Basic, WithoutAMeshTheWidthEventReportsIt) {
  shtest::Scene s;
  sv::Node& n = s.scene.create_node("Empty");
  n.add_component<travenox>();
  s.frame();
  sv::LogCapture log;
  s.c->SetWidth(0.1f);
  EXPECT_TRUE(log.contains("travenox.mf")) << log.text();
}

TEST(TravenoxControll, ClampsTheAngleValue) {
  shtest::Scene s;
  sv::Node& ui = s.scene.create_node("AngleUI");
  auto& ac = s.scene.create_node("Angle").add_component<AngleController>();
  ac.angleUI = &ui;
  sv::Node& n = s.scene.create_node("Travenox");
  sv::Node& target = s.scene.create_node("Roof", &n);
  target.transform().set_local_position({0.3f, 2, 0.1f});
  auto& leg = s.scene.create_node("Leg", &n).add_component<sv::BlendShapeRenderer>();
  auto mesh = shtest::box_mesh(sv::Vec3(0), sv::Vec3(1));
  shtest::add_shape(*mesh, "a", [](sv::Vec3) { return false; }, {0, 0, 0});
  shtest::add_shape(*mesh, "b", [](sv::Vec3 p) { return p.y > 0; }, {0, 1, 0});
  leg.set_shared_mesh(mesh);
  auto& t = n.add_component<TravenoxControll>();
  t.target = &target;
  t.leg = &leg;
  t.minHeight = 2;
  t.maxHeight = 2.5f;
  t.minBlend = 0;
  t.maxBlend = 50;
  ac.OnAngleChanged.raise(1.6f);
  EXPECT_FLOAT_EQ(target.transform().local_position().y, 2.5f);
  EXPECT_FLOAT_EQ(target.transform().local_position().x, 0.3f);
  EXPECT_FLOAT_EQ(leg.get_blend_shape_weight(1), 50);
  ac.OnAngleChanged.raise(-1);
  EXPECT_FLOAT_EQ(target.transform().local_position().y, 2);
  sv::destroy_immediate(n);
  EXPECT_FALSE(ui.active_self());
}

}  // namespace

}  // namespace sv::app

namespace sv::app {
namespace {

// Whole strips do not fill every width: the row is centred on the rail, so what is over or
// short is shared by both ends (never more than half a strip and a gap at either end).
TEST(Szalagfuggony, TheRowIsCentredOnTheRailAtEveryWidth) {
  for (float raw : {0.0f, 0.13f, 0.37f, 0.5f, 0.81f, 1.0f}) {
    SCOPED_TRACE(raw);
    Strips t;
    t.s.frame();
    t.s.c->SetRAWWidth(raw);
    t.s.frame();
    auto strips = t.blind->strips();
    ASSERT_FALSE(strips.empty());
    const float lo = strips.front()->get_component<sv::Renderer>()->bounds().min().x;
    const float hi = strips.back()->get_component<sv::Renderer>()->bounds().max().x;
    const float rail = t.blind->cube->transform().lossy_scale().x;
    const float centre = t.blind->cube->transform().position().x;
    EXPECT_NEAR((lo + hi) / 2, centre, 1e-4f);
    EXPECT_LE(std::abs((hi - lo) - rail) / 2, 0.5f * (0.09f + 0.01f) + 1e-4f);
  }
}

}  // namespace
}  // namespace sv::app

namespace sv::app {
namespace {

// A canopy model hidden and shown again (enabled twice) and then replaced leaves the angle
// control with no listener: the next product's set-up of the slider calls nobody gone.
TEST(TravenoxControll, AModelShownTwiceThenReplacedLeavesNoListener) {
  shtest::Scene s;
  sv::Node& ui = s.scene.create_node("AngleUI");
  auto& slider = s.scene.create_node("Slider", &ui).add_component<sv::ui::Slider>();
  auto& ac = s.scene.create_node("Angle").add_component<AngleController>();
  ac.angleUI = &ui;
  slider.on_value_changed.bindings.push_back({&ac, "OnChanged", {}});
  sv::Node& n = s.scene.create_node("Travenox");
  n.add_component<TravenoxControll>();
  EXPECT_EQ(ac.OnAngleChanged.size(), 1u);
  n.set_active(false);
  n.set_active(true);
  EXPECT_EQ(ac.OnAngleChanged.size(), 1u);
  sv::destroy_immediate(n);
  EXPECT_EQ(ac.OnAngleChanged.size(), 0u);
  // The arm awning's start: a new range moves the value, which raises the event.
  ac.Init(1, 4, 1, true);
}

}  // namespace
}  // namespace sv::app

namespace sv::app {
namespace {

// A sizer that loads with nothing to size says so, naming the field the model left empty.
TEST(SmallSizers, ASizerWithNoTargetsWarnsNamingTheMissingField) {
  struct Case {
    const char* expected;
    std::function<void(sv::Node&)> add;
  };
  const Case cases[] = {
      {"SetSizeBasic on \"Product\": no widthObjects and no heightObjects",
       [](sv::Node& n) { n.add_component<SetSizeBasic>(); }},
      {"SetHeight on \"Product\": no toSetHeightSize", [](sv::Node& n) { n.add_component<SetHeight>(); }},
      {"SetWidth on \"Product\": no BlendShapeRenderer", [](sv::Node& n) { n.add_component<SetWidth>(); }},
      {"travenox on \"Product\": no toSetSize", [](sv::Node& n) { n.add_component<travenox>(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expected);
    shtest::Scene s;
    sv::LogCapture log;
    sv::Node& n = s.scene.create_node("Product");
    k.add(n);
    s.frame();
    EXPECT_TRUE(log.contains(k.expected)) << log.text();
  }
  // With its targets it stays quiet.
  shtest::Scene s;
  sv::LogCapture log;
  sv::Node& n = s.scene.create_node("Product");
  auto& r = n.add_component<sv::BlendShapeRenderer>();
  n.add_component<SetHeight>().toSetHeightSize.emplace_back(&r);
  s.frame();
  EXPECT_FALSE(log.contains("sizes nothing")) << log.text();
}

}  // namespace
}  // namespace sv::app

namespace sv::app {
namespace {

// The add-on roller shutter: Open gathers its curtain into the box above it (its top stays,
// what is left fits the box) and Close lets it down again, each with the finish signal.
TEST(Basic, OpenGathersTheCurtainIntoTheBoxAndCloseLetsItDown) {
  shtest::Scene s{80, 200, 120, 120};
  sv::Node& root = s.scene.create_node("RollerShutter");
  sv::Node& box = s.scene.create_node("Box", &root);
  box.add_component<sv::MeshFilter>().mesh = shtest::box_mesh({-0.4f, -0.16f, -0.16f}, {0.4f, 0, 0});
  box.add_component<sv::MeshRenderer>();
  sv::Node& curtain = s.scene.create_node("Curtain", &root);
  curtain.add_component<sv::MeshFilter>().mesh = shtest::box_mesh({-0.35f, -1.2f, -0.1f}, {0.35f, -0.16f, -0.09f});
  curtain.add_component<sv::MeshRenderer>();
  sv::Node& l = s.scene.create_node("L", &root);
  sv::Node& r = s.scene.create_node("R", &root);
  auto& b = root.add_component<Basic>();
  b.left = &l;
  b.right = &r;
  b.curtain = &curtain;
  s.frame();
  // From the vertices as placed (the meshes' own bounds are widened for the width).
  auto bounds = [&] {
    const sv::Mat4 m = curtain.transform().local_to_world();
    const auto& p = curtain.get_component<sv::MeshFilter>()->mesh->positions();
    sv::Bounds b{sv::Vec3(m * sv::Vec4(p[0], 1)), sv::Vec3(0)};
    for (sv::Vec3 v : p) b.encapsulate(sv::Vec3(m * sv::Vec4(v, 1)));
    return b;
  };
  const sv::Bounds lowered = bounds();
  s.openClose->OnOpenedEvent.raise();
  for (int i = 0; i < 20; ++i) s.frame(0.02f);
  EXPECT_GT(b.curtain_down(), 0.0f);
  EXPECT_LT(b.curtain_down(), 1.0f);
  EXPECT_EQ(s.openClose->finished, 0) << "not before the roll is over";
  for (int i = 0; i < 300 && s.openClose->finished == 0; ++i) s.frame(0.02f);
  EXPECT_EQ(s.openClose->finished, 1);
  const sv::Bounds gathered = bounds();
  // Stacked up inside the box: from its top, no lower than its bottom.
  EXPECT_NEAR(gathered.max().y, 0.0f, 1e-4f);
  EXPECT_GE(gathered.min().y, -0.16f);
  s.openClose->OnClosedEvent.raise();
  for (int i = 0; i < 300 && s.openClose->finished == 1; ++i) s.frame(0.02f);
  EXPECT_EQ(s.openClose->finished, 2);
  EXPECT_NEAR(bounds().min().y, lowered.min().y, 1e-4f);
}

}  // namespace
}  // namespace sv::app
