// glTF animations read as the animator's clips, with the state machine in node extras.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/anim/animator.h"
#include "engine/core/field_json.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene.h"
#include "engine/render/renderer.h"
#include "tests/bundles/glb_util.h"

namespace sv::app {

using namespace bundletest;

namespace {

// "Awning" with child "Arm" (one blend shape). ArmOut: Arm slides 1 m along glTF +x (linear)
// while its shape rolls out (cubic spline, flat slopes); ArmIn: Arm turns 90 degrees about y
// at 0.5 s (step). The awning's animator: states "0in" / "1out", triggers "Out" / "In", speed 2.
GltfFile awning() {
  GltfFile f;
  const int mesh = f.triangle_mesh("ArmMesh", 1);
  f.node({{"name", "Awning"},
          {"extras", Json::parse(R"({"components": [{"type": "Animator", "fields": {
             "states": [{"name": "0in", "clip": "ArmIn"}, {"name": "1out", "clip": {"clip": "ArmOut"}}],
             "transitions": [{"from": "0in", "to": "1out", "trigger": "Out"},
                             {"from": "1out", "to": "0in", "trigger": "In"}],
             "defaultState": "0in", "speed": 2}}]})")}});
  f.node({{"name", "Arm"}, {"mesh", mesh},
          {"extras", Json::parse(R"({"components": [{"type": "Animator", "fields": {
             "states": [{"name": "out", "clip": "ArmOut"}]}}]})")}},
         0);
  const int t01 = f.floats({0, 1}, "SCALAR");
  const int slide = f.floats({0, 0, 0, 1, 0, 0}, "VEC3");
  const int roll = f.floats({0, 0, 0, /*key 1:*/ 0, 1, 0}, "SCALAR");  // in, value, out per key
  const int t05 = f.floats({0, 0.5f}, "SCALAR");
  const float h = std::sqrt(0.5f);
  const int turn = f.floats({0, 0, 0, 1, 0, h, 0, h}, "VEC4");
  f.gltf["animations"] = Json::array();
  f.gltf["animations"].push_back(
      {{"name", "ArmOut"},
       {"samplers", {{{"input", t01}, {"output", slide}}, {{"input", t01}, {"output", roll}, {"interpolation", "CUBICSPLINE"}}}},
       {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}},
                     {{"sampler", 1}, {"target", {{"node", 1}, {"path", "weights"}}}}}}});
  f.gltf["animations"].push_back(
      {{"name", "ArmIn"},
       {"samplers", {{{"input", t05}, {"output", turn}, {"interpolation", "STEP"}}}},
       {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "rotation"}}}}}}});
  return f;
}

std::shared_ptr<sv::Bundle> read(GltfFile f) {
  sv::BundleReadOptions o;
  o.log_warnings = false;
  auto b = sv::read_bundle(f.glb(), "awning", o);
  EXPECT_TRUE(b.ok()) << b.error().message;
  return b ? *b : nullptr;
}

TEST(BundleAnimation, GltfAnimationsAreTheAnimatorsClipsAndItsStatesComeFromExtras) {
  auto b = read(awning());
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->warnings.empty()) << b->warnings[0];
  ASSERT_EQ(b->clips.size(), 2u);
  ASSERT_NE(b->find_resource("clip", "ArmOut"), nullptr);
  // Paths from the asset's root; the engine's x is glTF's -x, weights on the 0-100 scale.
  const sv::AnimationClip& out = *b->clips[0];
  ASSERT_NE(out.curve("Arm", "position.x"), nullptr);
  EXPECT_FLOAT_EQ(out.curve("Arm", "position.x")->evaluate(0.5f), -0.5f);
  EXPECT_FLOAT_EQ(out.curve("Arm", "weights.0")->evaluate(1), 100);
  EXPECT_FLOAT_EQ(out.length(), 1);

  sv::Scene live;
  live.make_active();
  sv::Node& placed = sv::instantiate(*b->asset("Awning"));
  sv::Node* arm = placed.find("Arm");
  auto* anim = placed.get_component<sv::Animator>();
  ASSERT_TRUE(anim && arm);
  EXPECT_EQ(anim->current_state_name(), "0in");
  EXPECT_FLOAT_EQ(anim->speed, 2);

  anim->set_trigger("Out");
  anim->advance(0.01f);  // takes the transition
  EXPECT_EQ(anim->current_state_name(), "1out");
  anim->advance(0.25f);  // half a second into the 1 s clip at speed 2
  EXPECT_NEAR(arm->transform().local_position().x, -0.5f, 1e-4f);
  EXPECT_NEAR(arm->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(0), 50, 1e-3f);

  anim->set_trigger("In");
  anim->advance(0.01f);
  EXPECT_EQ(anim->current_state_name(), "0in");
  anim->advance(0.1f);  // 0.2 s: before the step
  EXPECT_NEAR(std::abs(arm->transform().local_rotation().w), 1, 1e-5f);
  anim->advance(0.2f);  // 0.6 s: turned; the mirrored y axis turns the other way
  const sv::Quat q = arm->transform().local_rotation();
  EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(q.y, -std::sqrt(0.5f), 1e-5f);

  // An animator below the root gets the clip with paths from its own node.
  auto* own = arm->get_component<sv::Animator>();
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->states.size(), 1u);
  ASSERT_TRUE(own->states[0].clip);
  EXPECT_NE(own->states[0].clip->curve("", "position.x"), nullptr);
}

// Exporters share key times and values between nodes and clips; each target still gets its
// own space (translation mirrors x, scale does not). Siblings of one name each keep their own
// channel (the path is ambiguous, and said so); a channel repeated for one node and
// property has the later one win.
TEST(BundleAnimation, SharedSamplersKeepEachTargetsSpaceTwinsKeepTheirOwnChannelsAndARepeatedChannelIsTheLater) {
  GltfFile f = awning();
  f.node({{"name", "Twin"}}, 0);  // nodes 2 and 3 share the path "Twin"
  f.node({{"name", "Twin"}}, 0);
  const int t01 = f.floats({0, 1}, "SCALAR");
  const int v = f.floats({1, 1, 1, 3, 2, 2}, "VEC3");
  const int w = f.floats({5, 5, 5, 7, 7, 7}, "VEC3");
  auto shared = [&](const char* name, Json channels) {
    f.gltf["animations"].push_back({{"name", name},
                                    {"samplers", {{{"input", t01}, {"output", v}}, {{"input", t01}, {"output", w}}}},
                                    {"channels", std::move(channels)}});
  };
  shared("Grow", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}},
                  {{"sampler", 0}, {"target", {{"node", 1}, {"path", "scale"}}}},
                  {{"sampler", 0}, {"target", {{"node", 2}, {"path", "scale"}}}},
                  {{"sampler", 1}, {"target", {{"node", 3}, {"path", "scale"}}}}});
  shared("Again", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "scale"}}}},
                   {{"sampler", 1}, {"target", {{"node", 1}, {"path", "scale"}}}}});
  auto b = read(f);
  ASSERT_TRUE(b);
  const auto* grow = dynamic_cast<const sv::AnimationClip*>(b->find_resource("clip", "Grow").get());
  const auto* again = dynamic_cast<const sv::AnimationClip*>(b->find_resource("clip", "Again").get());
  ASSERT_TRUE(grow && again);
  ASSERT_TRUE(grow->curve("Arm", "position.x") && grow->curve("Arm", "scale.x"));
  EXPECT_FLOAT_EQ(grow->curve("Arm", "position.x")->evaluate(1), -3);
  EXPECT_FLOAT_EQ(grow->curve("Arm", "scale.x")->evaluate(1), 3);
  EXPECT_FLOAT_EQ(again->curve("Arm", "scale.y")->evaluate(1), 7);
  EXPECT_EQ(again->channels().size(), 1u);

  sv::Node& root = *b->asset("Awning");
  grow->sample(root, 1);
  EXPECT_FLOAT_EQ(root.child(1)->transform().local_scale().x, 3);
  EXPECT_FLOAT_EQ(root.child(2)->transform().local_scale().x, 7);
  std::string all;
  for (const auto& warning : b->warnings) all += warning + "\n";
  EXPECT_NE(all.find("animation 2 (Grow): 1 channel(s) target a node whose path names an earlier sibling"),
            std::string::npos)
      << all;
}

// Blender joins same-named tracks of two objects into one animation: two roots, each with
// the path "". Each root's animator plays its own tree's channels; an animator in another
// tree (here a template) retargets the clip by path; one below a root finds its nodes by
// index too, though its sibling has the same name.
TEST(BundleAnimation, ChannelsFindTheirNodesInTheTreeTheClipIsMadeFor) {
  GltfFile f;
  auto animator = [](const char* clip) {
    return Json{{"components", {{{"type", "Animator"}, {"fields", {{"states", {{{"name", "s"}, {"clip", clip}}}}}}}}}};
  };
  f.node({{"name", "Left"}, {"extras", animator("Slide")}});                     // 0
  f.node({{"name", "Right"}, {"extras", animator("Slide")}});                    // 1
  f.node({{"name", "Leg"}}, 1);                                                  // 2
  f.node({{"name", "Leg"}, {"extras", animator("Slide")}}, 1);                   // 3
  f.node({{"name", "Foot"}}, 3);                                                 // 4
  f.node({{"name", "Spare"}, {"extras", animator("Slide")}});                    // 5
  f.node({{"name", "Leg"}}, 5);                                                  // 6
  f.gltf["scenes"][0]["nodes"] = {0, 1};
  f.gltf["scenes"].push_back({{"name", "templates"}, {"nodes", {5}}});
  const int t01 = f.floats({0, 1}, "SCALAR");
  const int left = f.floats({0, 0, 0, 1, 0, 0}, "VEC3");
  const int right = f.floats({0, 0, 0, 0, 2, 0}, "VEC3");
  const int leg = f.floats({0, 0, 0, 0, 0, 3}, "VEC3");
  const int foot = f.floats({0, 0, 0, 0, 4, 0}, "VEC3");
  f.gltf["animations"] = Json::array({{{"name", "Slide"},
      {"samplers", {{{"input", t01}, {"output", left}}, {{"input", t01}, {"output", right}},
                    {{"input", t01}, {"output", leg}}, {{"input", t01}, {"output", foot}}}},
      {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}},
                    {{"sampler", 1}, {"target", {{"node", 1}, {"path", "translation"}}}},
                    {{"sampler", 2}, {"target", {{"node", 3}, {"path", "translation"}}}},
                    {{"sampler", 3}, {"target", {{"node", 4}, {"path", "translation"}}}}}}}});
  auto b = read(f);
  ASSERT_TRUE(b);
  std::string all;
  for (const auto& warning : b->warnings) all += warning + "\n";
  EXPECT_NE(all.find("animation 0 (Slide) moves the trees of 2 roots (Left, Right)"), std::string::npos) << all;
  EXPECT_NE(all.find("animation 0 (Slide): 2 channel(s) target a node whose path names an earlier sibling"),
            std::string::npos) << all;

  sv::Scene live;
  live.make_active();
  sv::Node& l = sv::instantiate(*b->asset("Left"));
  sv::Node& r = sv::instantiate(*b->asset("Right"));
  sv::Node& spare = sv::instantiate(*b->template_node("Spare"));
  for (sv::Node* n : {&l, &r, r.child(1), &spare}) n->get_component<sv::Animator>()->advance(1);
  auto at = [](sv::Node* n) { return n->transform().local_position(); };
  EXPECT_EQ(at(&l), Vec3(-1, 0, 0));     // its own channel only
  EXPECT_EQ(at(&r), Vec3(0, 2, 0));      // not Left's, though both paths are ""
  EXPECT_EQ(at(r.child(0)), Vec3(0));    // the first Leg is not the one animated
  EXPECT_EQ(at(r.child(1)), Vec3(0, 0, 3));
  EXPECT_EQ(at(r.child(1)->child(0)), Vec3(0, 4, 0));
  // The template is not a tree the clip was made for: by path, "" is its root and "Leg" its
  // first child of that name, the later of two channels on one path winning.
  EXPECT_EQ(at(&spare), Vec3(0, 2, 0));
  EXPECT_EQ(at(spare.child(0)), Vec3(0, 0, 3));
  // The animator on the second Leg plays the channels at and below its own node.
  const auto& own = r.child(1)->get_component<sv::Animator>()->states[0].clip;
  ASSERT_TRUE(own);
  EXPECT_EQ(own->channels().size(), 2u);
  EXPECT_NE(own->curve("Foot", "position.y"), nullptr);
}

TEST(BundleAnimation, BrokenAnimationsAreRefusedAndUnusableChannelsDropped) {
  struct Case {
    const char* what;
    std::function<void(GltfFile&)> change;
    const char* expect;  // in the error, or in a warning when `refused` is false
    bool refused;
  };
  const Case cases[] = {
      {"times not increasing", [](GltfFile& f) { f.gltf["animations"][0]["samplers"][0]["input"] = f.floats({1, 0}, "SCALAR"); },
       "do not increase", true},
      {"too few outputs", [](GltfFile& f) { f.gltf["animations"][0]["samplers"][0]["output"] = f.floats({0, 0, 0}, "VEC3"); },
       "output values", true},
      {"missing sampler", [](GltfFile& f) { f.gltf["animations"][0]["channels"][0]["sampler"] = 7; }, "sampler 7", true},
      {"unknown interpolation",
       [](GltfFile& f) { f.gltf["animations"][0]["samplers"][0]["interpolation"] = "BEZIER"; }, "BEZIER", true},
      {"weights of a node without shapes",
       [](GltfFile& f) { f.gltf["animations"][0]["channels"][1]["target"]["node"] = 0; }, "without blend shapes", false},
      {"target in no scene",
       [](GltfFile& f) {
         f.gltf["nodes"].push_back({{"name", "Loose"}});
         f.gltf["animations"][0]["channels"][0]["target"]["node"] = 2;
       },
       "in no scene", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GltfFile f = awning();
    c.change(f);
    sv::BundleReadOptions o;
    o.log_warnings = false;
    auto b = sv::read_bundle(f.glb(), "awning", o);
    if (c.refused) {
      ASSERT_FALSE(b.ok());
      EXPECT_NE(b.error().message.find(c.expect), std::string::npos) << b.error().message;
      continue;
    }
    ASSERT_TRUE(b.ok()) << b.error().message;
    bool found = false;
    for (const auto& w : (*b)->warnings) found |= w.find(c.expect) != std::string::npos && w.find("dropped") != std::string::npos;
    EXPECT_TRUE(found) << ((*b)->warnings.empty() ? std::string("no warnings") : (*b)->warnings[0]);
  }
}

}  // namespace

}  // namespace sv::app
