// The arm awning, the full-cassette awning and the pergola built in code as their bundles
// deliver them, in the workspace of the controller tests with the rest of the panel they
// use: the angle control with its slider, the height slider's BlendHelper and limit text,
// and the two turn buttons.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/catalogue/records.h"
#include "app/animation/BlendHelper.h"
#include "app/animation/BlendLimiters.h"
#include "app/awnings/BasicNew.h"
#include "app/awnings/CaldoreviaController.h"
#include "app/awnings/FullCasetteController.h"
#include "app/awnings/register.h"
#include "app/colours/ColorSetter.h"
#include "app/workspace/AngleController.h"
#include "app/workspace/RotateObject.h"
#include "engine/anim/animator.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "tests/awnings/blind_fixture.h"

namespace sv::app {

namespace awningtest {

using blindtest::shaped_mesh;


// Sizes are in centimetres, against scene units of metres: the arm awning's 200 to 600 here
// corresponds to the 2 to 6 set on its component. The asset string serves as both name and
// assetName.
inline std::shared_ptr<sv::app::item> make_item(const char* asset, int minW, int maxW, int minH, int maxH) {
  auto it = std::make_shared<sv::app::item>();
  it->name = asset;
  it->assetName = asset;
  it->minWidth = minW;
  it->maxWidth = maxW;
  it->minHeight = minH;
  it->maxHeight = maxH;
  it->animation = true;
  return it;
}

// The panel of the newer line's products.
struct ProductPanel : animtest::Panel {
  // These point to components held by nodes of the scene, so they are valid just as long as those
  // nodes are. The constructor fills them all.
  sv::app::AngleController* angle = nullptr;
  sv::ui::Slider* angleSlider = nullptr;
  sv::app::BlendHelper* blendHelper = nullptr;
  sv::ui::Text* limitText = nullptr;
  sv::app::RotateObject *right = nullptr, *left = nullptr;

  // Extends the base panel, whose scene, arMenu, heightSlider, limiter and c already exist when
  // this body runs. The awning types are registered before the first component is added.
  ProductPanel() {
    sv::app::register_awnings_types();
    sv::Node& angleUI = scene.create_node("AngleUI", arMenu);
    angleUI.set_active(false);
    angleSlider = &scene.create_node("Slider", &angleUI).add_component<sv::ui::Slider>();
    // The controller sits on a node of its own, not on AngleUI, which starts inactive; hiding the
    // slider therefore does not switch off the controller that has to show it.
    sv::Node& widgets = scene.create_node("AngleWidgets");
    angle = &widgets.add_component<sv::app::AngleController>();
    angle->angleUI = &angleUI;
    // The handler is bound by name, so renaming OnChanged in the controller would break this
    // string without a compile error.
    angleSlider->on_value_changed.bindings.push_back({angle, "OnChanged", {}});
    blendHelper = &heightSlider->add_component<sv::app::BlendHelper>();
    limitText = &scene.create_node("HeightAmount", arMenu).add_component<sv::ui::Text>();
    limiter->HeightAmount = limitText;
    sv::Node& r = scene.create_node("RotateRight", arMenu);
    r.set_active(false);
    right = &r.add_component<sv::app::RotateObject>();
    sv::Node& l = scene.create_node("RotateLeft", arMenu);
    l.set_active(false);
    left = &l.add_component<sv::app::RotateObject>();
    c->rotateUIRight = right;
    c->rotateUILeft = left;
  }
};

// The order of the shape names sets the blend shape indices that callers use later: for {"drop",
// "width", "projection"}, width is shape 1. A new material is made on each call, so changing one
// part's material leaves the others alone.
inline sv::BlendShapeRenderer& mesh_node(sv::Scene& scene, const char* name, sv::Node* parent,
                                         std::initializer_list<const char*> shapes) {
  auto& r = scene.create_node(name, parent).add_component<sv::BlendShapeRenderer>();
  r.set_shared_mesh(shaped_mesh(shapes));
  r.set_shared_material(std::make_shared<sv::Material>(sv::find_shader("Standard"), std::string(name) + "Mat"));
  return r;
}

// Arm end of arm set k: 150 + 50 k cm out from the wall (steps 4 and 5: 325, 350).
inline float projection(int k) {
  // Index k must lie in 0 to 5, as nothing checks it. The spacing halves after step 3: 3.0, then
  // 3.25 and 3.5.
  static const float p[] = {1.5f, 2.0f, 2.5f, 3.0f, 3.25f, 3.5f};
  return p[k];
}

// Builds a model with six arm sets and five angle steps, and keeps pointers to its parts so that
// tests can read what the component did to them. The model is filled while inactive and enabled as
// the last step.
struct ArmAwning : ProductPanel {
  sv::Node* model = nullptr;
  sv::app::BasicNew* a = nullptr;
  sv::BlendShapeRenderer *cassette = nullptr, *valance = nullptr, *roller = nullptr, *fabric = nullptr;
  sv::Node *threeArm = nullptr, *front = nullptr, *frontMain = nullptr, *frontTextile = nullptr;
  std::vector<sv::Node*> fourArms, joints, armSets;
  sv::Animator* animator = nullptr;
  sv::app::ColorSetter* colours = nullptr;
  std::shared_ptr<sv::Material> fabricMaterial;

  ArmAwning() {
    c->item = make_item("ArmAwning", 200, 600, 150, 400);
    model = &scene.create_node("ArmAwning", spawn);
    model->set_active(false);  // enabled once its fields are in, as a loaded bundle is
    cassette = &mesh_node(scene, "Cassette", model, {"width"});
    valance = &mesh_node(scene, "Valance", model, {"width"});
    // Width is shape 1 on this mesh, behind "a", while the cassette and valance have it at 0. That
    // is why the roller goes into toSetSizeRev and not toSetSize.
    roller = &mesh_node(scene, "Roller", model, {"a", "width"});
    fabric = &mesh_node(scene, "Fabric", model, {"drop", "width", "projection"});
    // The same material object is also given to the colour setter below, so a texture set through
    // it can be seen on the fabric.
    fabricMaterial = fabric->shared_material(0);
    for (auto* r : {cassette, valance, roller}) {
      auto& b = r->node().add_component<sv::app::BlendLimiters>();
      b.min = 0;
      b.max = 100;
    }
    auto& fl = fabric->node().add_component<sv::app::BlendLimiters>();
    // Step 3, for example, gets {30, 0} and {35, 100}. The first numbers of neighbouring steps do
    // not overlap (30 to 35, then 40 to 45), so a weight on shape 0 tells which step produced it.
    for (int k = 0; k < 6; ++k)  // shape 0 by step, shape 2 by width
      fl.data.push_back({"step" + std::to_string(k), {10.0f * k, 0}, {10.0f * k + 5, 100}});
    fl.data.push_back({"closed", {-90, 0}, {-90, 100}});

    // L is created before R, and armData later takes child 0 and child 1 as the two arm ends, so
    // this order matters. For k = 2 the ends stand at z = 2.5.
    for (int k = 0; k < 6; ++k) {
      sv::Node& set = scene.create_node("Arms" + std::to_string(k), model);
      sv::Node& l = scene.create_node("L", &set);
      sv::Node& r = scene.create_node("R", &set);
      l.transform().set_local_position({-1, 0, projection(k)});
      r.transform().set_local_position({1, 0, projection(k)});
      armSets.push_back(&set);
    }
    threeArm = &scene.create_node("ThreeArm", model);
    threeArm->transform().set_local_scale({1, 1, 1.2f});
    for (int i = 0; i < 2; ++i) {
      fourArms.push_back(&scene.create_node("FourArm" + std::to_string(i), model));
      fourArms.back()->transform().set_local_scale({1, 1, 0.9f});
    }
    for (int i = 0; i < 2; ++i) {
      joints.push_back(&scene.create_node("Joint" + std::to_string(i), model));
      joints.back()->transform().set_local_euler_angles({10, 0, 0});
    }
    front = &scene.create_node("Front", model);
    front->transform().set_local_position({0.05f, -0.3f, 1.6f});  // 0.1 beyond the step-0 arm ends
    frontMain = &scene.create_node("FrontMain", front);
    frontTextile = &scene.create_node("FrontTextile", front);

    animator = &model->add_component<sv::Animator>();
    // Makes ten states, "0in" to "4out". The transitions below build the same names from the same
    // numbers, so the two loops must change together.
    for (int i = 0; i <= 4; ++i)
      for (const char* s : {"in", "out"}) animator->states.push_back({std::to_string(i) + s, nullptr, 1});
    for (int i = 0; i <= 4; ++i) {
      animator->transitions.push_back({"*", std::to_string(i) + "in", std::to_string(i) + "in", false, 1});
      animator->transitions.push_back({"*", std::to_string(i) + "out", std::to_string(i) + "out", false, 1});
    }

    colours = &model->add_component<sv::app::ColorSetter>();
    colours->thirdMaterial = {{fabricMaterial, "_MainTex"}};

    a = &model->add_component<sv::app::BasicNew>();
    a->toSetSize = {cassette, valance};
    a->toSetSizeRev = {roller};
    a->toSetSpecials = {fabric};
    for (int k = 0; k < 6; ++k)
      a->armData.push_back({"arm" + std::to_string(k), {armSets[k]}, {armSets[k]->child(0), armSets[k]->child(1)}});
    // The values are formulas of s and k so that a test can work out what it should find. For s =
    // 2 the connector angle is 10, the front angle -6 and the front offset -0.02 in y; the textile
    // entry for k = 3 holds 4 * 2 + 3 = 11 and the vector (2, 0). The five entries match the five
    // in/out pairs of the animator.
    for (int s = 0; s <= 4; ++s) {
      sv::app::BasicNew::AngleData d;
      d.connectorAngle = 5.0f * s;
      d.frontMainPartAngle = -3.0f * s;
      d.frontMainPartLocalPosition = {0, -0.01f * s, 0};
      d.frontTextilePartAngle = {2.0f * s, 0, 0};
      for (int k = 0; k < 6; ++k) d.textileAngle.push_back({"", 4.0f * s + k, sv::Vec2{float(s), 0}});
      a->angles.push_back(d);
    }
    a->connectors = {joints[0], joints[1]};
    a->threeArm = threeArm;
    a->fourArms = {fourArms[0], fourArms[1]};
    a->animator = animator;
    a->front = front;
    a->frontMainPart = frontMain;
    a->frontTextilePart = frontTextile;
    a->min = 2;
    a->max = 6;
    model->set_active(true);
  }

  // Reads the set's own flag, not its visibility in the scene, so the answer does not depend on
  // whether the model above it is active. k must be 0 to 5.
  bool arms_shown(int k) const { return armSets[static_cast<std::size_t>(k)]->active_self(); }
};

// The simpler product: four arm sets, with neither an animator nor blend limiters, and the
// fabric's projection taken from a table instead. Tests can pass another height range to the
// constructor.
struct CassetteAwning : ProductPanel {
  sv::Node* model = nullptr;
  sv::app::FullCasetteController* f = nullptr;
  sv::BlendShapeRenderer *box = nullptr, *textile = nullptr;
  sv::Node *threeArm = nullptr, *front = nullptr, *back = nullptr;
  std::vector<sv::Node*> armSets;
  sv::app::ColorSetter* colours = nullptr;

  explicit CassetteAwning(int minH = 150, int maxH = 350) {
    c->item = make_item("CassetteAwning", 200, 550, minH, maxH);
    model = &scene.create_node("CassetteAwning", spawn);
    model->set_active(false);  // enabled once its fields are in, as a loaded bundle is
    box = &mesh_node(scene, "Box", model, {"width"});
    textile = &mesh_node(scene, "Textile", model, {"width", "projection"});
    threeArm = &scene.create_node("ThreeArm", model);
    threeArm->transform().set_local_scale({1, 1, 1.1f});
    front = &scene.create_node("Front", model);
    back = &scene.create_node("Back", model);
    for (int k = 0; k < 4; ++k) armSets.push_back(&scene.create_node("Arms" + std::to_string(k), model));
    colours = &model->add_component<sv::app::ColorSetter>();
    colours->thirdMaterial = {{textile->shared_material(0), "_MainTex"}};
    f = &model->add_component<sv::app::FullCasetteController>();
    // Both meshes list "width" first, so index 0 fits both; the textile's projection is shape 1.
    f->widthObjects = {{box, 0, 0, 100}, {textile, 0, 0, 100}};
    // One value for each of the four arm sets, as with frontPositions and armData; adding a set
    // means extending all three. The steps are uneven (30, 30, 40), so interpolating evenly from 0
    // to 100 would give different numbers.
    f->textileBlending = {0, 30, 60, 100};
    f->frontPositions = {{0, -0.2f, 1.5f}, {0, -0.25f, 2}, {0, -0.3f, 2.5f}, {0, -0.35f, 3}};
    f->closedFrontPartPos = {0, 0, 0.2f};
    for (int k = 0; k < 4; ++k) f->armData.push_back({"arm" + std::to_string(k), {armSets[k]}});
    f->threeArm = threeArm;
    f->front = front;
    f->textile = textile;
    f->backRotator = back;
    f->minAngle = 5;
    f->maxAngle = 35;
    f->minScale = 2;
    f->maxScale = 5;
    model->set_active(true);
  }
};

// Lamella module: child 0 the lamella (width shape), child 1 the next module's attachment.
inline sv::Node& make_lamella(sv::Scene& scene, sv::Node* parent, const std::shared_ptr<sv::Mesh>& mesh) {
  // A null parent puts the module at the top of its scene, as the pergola does for its template.
  // The two children must be created in this order because they are found by index.
  sv::Node& m = scene.create_node("Module", parent);
  scene.create_node("Lamella", &m).add_component<sv::BlendShapeRenderer>().set_shared_mesh(mesh);
  scene.create_node("Attach", &m).transform().set_local_position({0, 0, 0.189f});
  return m;
}

// Builds a roof that starts from one lamella module and has a template for more. The template
// lives in a scene of its own, so it is not part of the model, and that scene must outlast the use
// of the pointer kept in Prefab.
struct Pergola : ProductPanel {
  sv::Scene templates{true};
  sv::Node *model = nullptr, *body = nullptr;
  sv::app::CaldoreviaController* p = nullptr;
  sv::BlendShapeRenderer *frame = nullptr, *sides = nullptr;
  std::vector<sv::Node*> legs;

  explicit Pergola(int minH = 300, int maxH = 600) {
    c->item = make_item("Pergola", 300, 700, minH, maxH);
    // One mesh is shared by the template and the first module, so both offer the same "width"
    // shape at index 0.
    auto lamella = shaped_mesh({"width"});
    sv::Node& tmpl = make_lamella(templates, nullptr, lamella);
    model = &scene.create_node("Pergola", spawn);
    model->set_active(false);  // enabled once its fields are in, as a loaded bundle is
    body = &scene.create_node("Body", model);
    frame = &mesh_node(scene, "Frame", body, {"width"});
    sides = &mesh_node(scene, "Sides", body, {"depth"});
    sv::Node& roof = scene.create_node("Roof", body);
    sv::Node& first = make_lamella(scene, &roof, lamella);
    for (int i = 0; i < 4; ++i) {
      auto& leg = mesh_node(scene, ("Leg" + std::to_string(i)).c_str(), body, {"shape"});
      // Legs 0 and 1 stand at x = -1.5 and legs 2 and 3 at 1.5; even ones are at z = 0 and odd
      // ones at z = 3. Leg 3 is thus at (1.5, 0, 3).
      leg.transform().set_local_position({i < 2 ? -1.5f : 1.5f, 0, i % 2 ? 3.0f : 0.0f});
      legs.push_back(&leg.node());
    }
    p = &model->add_component<sv::app::CaldoreviaController>();
    p->baseWidth = {frame, 0, 0, 100};
    p->baseHeight = {sides, 0, 0, 100};
    p->prefabWidth = {nullptr, 0, 0, 100};
    p->Prefab.node = &tmpl;
    p->prefabParent = &roof;
    // The list begins with the module built by hand above, so modules() includes it in its count.
    p->objectList = {&first};
    // The 0.1 * i gives each leg its own limits, so a mix-up of legs shows in the numbers: leg 3
    // gets 0.3 and 3.3, then 1.5 and 3.5. The sign of the last two follows the side on which the
    // leg was placed.
    for (int i = 0; i < 4; ++i)
      p->legs.push_back({legs[i], 0.0f + 0.1f * i, 3.0f + 0.1f * i, i < 2 ? -1.5f : 1.5f, i < 2 ? -3.5f : 3.5f});
    // Floor, then two wall variants: against the wall behind, turned to a side wall each way.
    p->offsets = {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 2, 3}},
                  {{0, 0, 0.1f}, {0, 90, 0}, {-1, 0, 0}, {-2, 0, 0}, {1, 3}},
                  {{0, 0, 0.2f}, {0, -90, 0}, {1, 0, 0}, {2, 0, 0}, {0, 2}}};
    p->min = 0;
    p->max = 30;
    // The starting value lies inside the range and away from both ends, so a move in either
    // direction is possible.
    p->current = 10;
    p->minBlendValue = 0;
    p->maxBlendValue = 100;
    p->minZPos = 0.1f;
    p->maxZPos = 0.4f;
    model->set_active(true);
  }

  std::size_t modules() const { return p->objectList.size(); }
  // Returns the lamella's node and not its renderer; i must be below modules(). It relies on
  // make_lamella creating the lamella as child 0.
  sv::Node* lamella(std::size_t i) const { return p->objectList[i]->child(0); }
};

}  // namespace awningtest

}  // namespace sv::app
