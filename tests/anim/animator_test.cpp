/*
 * Drives an Animator over a small two-node scene and reads the result from the arm's x position
 * and the name of the current state. Most tests step time through the FrameLoop; those that need
 * exact or long spans call play and advance on the component directly. Triggers set between frames
 * are acted on by the next update, so the tests set one, run a frame and then look. The later
 * tests load an animator from node text, write it back, and clone it.
 */
#include "engine/anim/animator.h"

#include <map>

#include <gtest/gtest.h>

#include "engine/core/field_json.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/node_file.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/time/frame_loop.h"

namespace sv {
namespace {

// Builds a 1 s clip that moves the child "Arm" in a straight line along x. The check is an EXPECT
// because gtest's ASSERT macros return without a value and so do not compile in a function that
// returns one.
std::shared_ptr<AnimationClip> move_x(const char* name, float from, float to, bool loop = false) {
  auto c = std::make_shared<AnimationClip>(name);
  EXPECT_TRUE(c->set_curve("Arm", "position.x", AnimationCurve::linear(0, from, 1, to)));
  c->loop = loop;
  return c;
}

// An awning: "1out" extends the arm (x 0 -> 2 in 1 s), "1in" retracts it; the triggers of
// the same names move between them; "stop" goes to "idle" from anywhere, and "idle" falls
// back to "1out" after one second. (The clock caps a frame at 0.25 s, so longer spans run
// as several frames.)
struct Animators : ::testing::Test {
  // Members are built in the order they are declared: the scene has to exist before the loop and
  // the nodes that use it, and root before arm.
  Scene scene;
  FrameLoop loop{scene};
  Node& root = scene.create_node("Awning");
  Node& arm = scene.create_node("Arm", &root);
  Animator& anim = root.add_component<Animator>();

  void SetUp() override {
    // Tests that look up "Animator" by name, in the registry or in node text, rely on this
    // registration.
    register_anim_types();
    anim.states = {{"1out", move_x("Out", 0, 2), 1}, {"1in", move_x("In", 2, 0), 1}, {"idle", nullptr, 1}};
    // The last two values of a row are the exit-time switch and the exit time. Only the "idle" row
    // uses them: it has no trigger and leaves once its normalized time reaches 1.
    anim.transitions = {{"1out", "1in", "1in", false, 1},
                        {"1in", "1out", "1out", false, 1},
                        {"*", "idle", "stop", false, 1},
                        {"idle", "1out", "", true, 1}};
  }
  float arm_x() const { return arm.transform().local_position().x; }
};

TEST_F(Animators, DefaultStateClipMovesTheNodeFrameByFrame) {
  EXPECT_EQ(anim.current_state_name(), "1out");
  loop.frame(0.25f);
  EXPECT_FLOAT_EQ(arm_x(), 0.5f);
  EXPECT_FLOAT_EQ(anim.normalized_time(), 0.25f);
  // Ten more frames bring the time to 2.75 s, well past the end of the 1 s clip.
  loop.run_frames(10, 0.25f);
  EXPECT_FLOAT_EQ(arm_x(), 2);  // a clip without loop holds its last pose
  EXPECT_TRUE(anim.is_in_state("1out"));
}

TEST_F(Animators, DefaultStateCanBeNamed) {
  // Set before the first frame, so the machine starts in "1in": x runs from 2 to 0, and half a
  // second in it is 1.
  anim.default_state = "1in";
  loop.run_frames(2, 0.25f);
  EXPECT_TRUE(anim.is_in_state("1in"));
  EXPECT_FLOAT_EQ(arm_x(), 1);
}

TEST_F(Animators, TriggerMovesToTheNextStateAtTheNextUpdate) {
  loop.run_frames(4, 0.25f);
  anim.set_trigger("1in");
  EXPECT_TRUE(anim.is_in_state("1out"));  // nothing moves before the machine updates
  // The frame that takes a transition does not also advance the new state, so "1in" is still at
  // time 0 after it.
  loop.frame(0.25f);
  EXPECT_TRUE(anim.is_in_state("1in"));
  EXPECT_FALSE(anim.is_trigger_set("1in"));  // used up
  EXPECT_FLOAT_EQ(arm_x(), 2);               // the new state starts at its beginning
  loop.run_frames(2, 0.25f);
  EXPECT_FLOAT_EQ(arm_x(), 1);
}

TEST_F(Animators, UnusedTriggerWaitsForAStateThatUsesIt) {
  loop.frame(0.1f);
  anim.set_trigger("1out");  // no transition out of "1out" on it
  loop.frame(0.1f);
  EXPECT_TRUE(anim.is_in_state("1out"));
  EXPECT_TRUE(anim.is_trigger_set("1out"));
  anim.set_trigger("1in");
  // Both triggers are now set, yet this frame takes just one transition. "1out" stays pending
  // until the next update, when the machine is in a state that has a way out on it.
  loop.frame(0.1f);
  EXPECT_TRUE(anim.is_in_state("1in"));
  loop.frame(0.1f);  // the waiting trigger takes the way back at once
  EXPECT_TRUE(anim.is_in_state("1out"));

  anim.set_trigger("1in");
  anim.reset_trigger("1in");
  loop.frame(0.1f);
  EXPECT_TRUE(anim.is_in_state("1out"));
}

TEST_F(Animators, AnyStateTransitionAndExitTime) {
  loop.frame(0.1f);
  anim.set_trigger("stop");
  loop.frame(0.1f);
  EXPECT_TRUE(anim.is_in_state("idle"));
  // The idle state began at time 0 in the frame above, so two frames of 0.25 s give 0.5. Two more
  // reach the exit time of 1, and the machine leaves in that same update.
  loop.run_frames(2, 0.25f);
  EXPECT_TRUE(anim.is_in_state("idle"));
  EXPECT_FLOAT_EQ(anim.normalized_time(), 0.5f);  // a state without a clip counts one second
  loop.run_frames(2, 0.25f);
  EXPECT_TRUE(anim.is_in_state("1out"));
}

TEST_F(Animators, PlayJumpsToAStateAndWritesItsPoseAtOnce) {
  loop.run_frames(2, 0.25f);
  // No frame runs in this test after this point: play itself has to write the pose, which for
  // "1in" begins at x = 2.
  anim.play("1in");
  EXPECT_TRUE(anim.is_in_state("1in"));
  EXPECT_FLOAT_EQ(arm_x(), 2);
  // The clip lasts 1 s, so 0.75 is the same as a fraction and as seconds: x = 2 - 2 * 0.75 = 0.5.
  anim.play("1in", 0.75f);  // the current state restarts where asked
  EXPECT_FLOAT_EQ(arm_x(), 0.5f);
  EXPECT_FLOAT_EQ(anim.state_time(), 0.75f);

  LogCapture log;
  // An unknown state name is logged and leaves the current state alone.
  anim.play("5out");
  EXPECT_TRUE(log.contains("no state \"5out\""));
  EXPECT_TRUE(anim.is_in_state("1in"));
}

TEST_F(Animators, SpeedScalesProgress) {
  struct Case {
    float animator_speed, state_speed, after_half_second;
  };
  // The two speeds multiply: for {2, 0.5}, half a second counts as 0.5 * 2 * 0.5 = 0.5 s, so x =
  // 1. Calling play in every round puts the time back to 0.
  for (Case c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{0.5f, 1, 0.5f}, Case{2, 0.5f, 1}, Case{0, 1, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.animator_speed << " x " << c.state_speed);
    anim.speed = c.animator_speed;
    anim.states[0].speed = c.state_speed;
    anim.play("1out");
    anim.advance(0.5f);
    EXPECT_FLOAT_EQ(arm_x(), c.after_half_second);
  }
  anim.speed = -1;  // running backwards stops at the start
  anim.play("1out", 0.5f);
  // From 0.5 s, two seconds at speed -1 would end at -1.5 s; the time is held at 0 instead.
  anim.advance(2);
  EXPECT_FLOAT_EQ(arm_x(), 0);
  EXPECT_FLOAT_EQ(anim.state_time(), 0);
}

TEST_F(Animators, LoopingClipWraps) {
  anim.states[0].clip = move_x("Spin", 0, 2, true);
  anim.play("1out");
  anim.advance(1.25f);
  // The pose is read at 1.25 - 1 = 0.25 s, giving x = 0.5, while normalized_time keeps counting
  // past 1 and so also tells how many loops have passed.
  EXPECT_FLOAT_EQ(arm_x(), 0.5f);
  EXPECT_FLOAT_EQ(anim.normalized_time(), 1.25f);
}

TEST_F(Animators, DisabledAnimatorStandsStill) {
  loop.frame(0.25f);
  anim.set_enabled(false);
  loop.frame(0.25f);
  EXPECT_FLOAT_EQ(arm_x(), 0.5f);
}

TEST_F(Animators, TriggerAndPlayAreBindableHandlers) {
  const TypeInfo* t = Registry::instance().find("Animator");
  ASSERT_TRUE(t);
  // Handlers are found under their registered names, which are capitalised unlike the C++ methods,
  // and take the state or trigger name as a string.
  t->handler("SetTrigger")->call(anim, std::string("stop"));
  EXPECT_TRUE(anim.is_trigger_set("stop"));
  t->handler("ResetTrigger")->call(anim, std::string("stop"));
  EXPECT_FALSE(anim.is_trigger_set("stop"));
  t->handler("Play")->call(anim, std::string("idle"));
  EXPECT_TRUE(anim.is_in_state("idle"));
}

class Clips : public ResourceResolver {
 public:
  // std::less<> lets find take a string_view without building a std::string first.
  std::map<std::string, std::shared_ptr<Resource>, std::less<>> clips;
  std::shared_ptr<Resource> find_resource(std::string_view kind, std::string_view name) override {
    // Returning null is how the resolver says that it has no such resource.
    if (kind != "clip") return nullptr;
    auto it = clips.find(name);
    return it == clips.end() ? nullptr : it->second;
  }
  Node* find_template(std::string_view) override { return nullptr; }
};

TEST_F(Animators, AuthoredInAFileWithInlineAndNamedClips) {
  Clips clips;
  clips.clips["ArmIn"] = move_x("ArmIn", 2, 0);
  auto loaded = load_nodes(scene, std::string_view(R"({"name": "Menu", "children": [{"name": "Arm"}],
    "components": [{"type": "Animator", "fields": {
      "defaultState": "off", "speed": 2,
      "states": [{"name": "off"},
                 {"name": "on", "clip": {"loop": false, "curves": [
                    {"path": "Arm", "property": "position.x", "keys": [[0, 0, 4, 4], [0.5, 2, 4, 4]]}]}},
                 {"name": "back", "clip": {"clip": "ArmIn"}}],
      "transitions": [{"from": "off", "to": "on", "trigger": "menuon"},
                      {"from": "*", "to": "back", "trigger": "menuoff"}]}}]})"),
                           nullptr, &clips);
  ASSERT_TRUE(loaded) << loaded.error().message;
  Node& menu = *loaded->at(0);
  auto* a = menu.get_component<Animator>();
  ASSERT_TRUE(a);
  Node* menu_arm = menu.find("Arm");
  loop.frame(0.1f);
  EXPECT_TRUE(a->is_in_state("off"));
  a->set_trigger("menuon");
  loop.frame(0.1f);
  loop.frame(0.1f);  // 0.1 s at speed 2 into "on"
  // The curve has slope 4 at both keys and rises by 2 in 0.5 s, so it is a straight line: 0.2 s *
  // 4 = 0.8.
  EXPECT_NEAR(menu_arm->transform().local_position().x, 0.8f, 1e-5f);
  a->set_trigger("menuoff");
  loop.frame(0.25f);
  EXPECT_TRUE(a->is_in_state("back"));
  EXPECT_EQ(a->states[2].clip, clips.clips["ArmIn"]);  // the named clip is shared, not copied

  // Written back: the inline clip inline, the named one by name; it reads in again.
  Json file = node_to_json(menu);
  const Json& states = file["components"][0]["fields"]["states"];
  EXPECT_TRUE(states[1]["clip"].contains("curves"));
  EXPECT_EQ(states[2]["clip"], Json::parse(R"({"clip": "ArmIn"})"));
  auto again = load_nodes(scene, file, nullptr, &clips);
  ASSERT_TRUE(again) << again.error().message;
  // Comparing the written form covers states, transitions and both kinds of clip at once.
  EXPECT_EQ(node_to_json(*again->at(0)), file);
}

TEST_F(Animators, UnresolvedClipFailsTheLoad) {
  // An empty resolver: the named clip cannot be found, and the error has to say which one it was.
  Clips none;
  auto loaded = load_nodes(scene, std::string_view(R"({"name": "M", "components": [{"type": "Animator",
      "fields": {"states": [{"name": "a", "clip": {"clip": "Gone"}}]}}]})"), nullptr, &none);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("Gone"), std::string::npos) << loaded.error().message;
}

TEST_F(Animators, InstantiatedAnimatorHasTheStatesButItsOwnProgress) {
  anim.default_state = "1in";
  loop.run_frames(2, 0.25f);
  // Cloned half a second into "1in". The copy starts again at 0, so one frame later its arm is at
  // 2 - 0.5 = 1.5, while the original has reached 0.75 s and x = 0.5.
  Node& copy = instantiate_into(scene, root);
  auto* a = copy.get_component<Animator>();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->states.size(), 3u);
  EXPECT_EQ(a->states[0].clip, anim.states[0].clip);
  EXPECT_EQ(a->transitions.size(), 4u);
  EXPECT_TRUE(a->is_in_state("1in"));
  EXPECT_FLOAT_EQ(a->state_time(), 0);
  loop.frame(0.25f);  // the clone starts next frame and moves its own arm
  EXPECT_FLOAT_EQ(copy.find("Arm")->transform().local_position().x, 1.5f);
  EXPECT_FLOAT_EQ(arm_x(), 0.5f);
}

TEST_F(Animators, MachineWithoutStatesIsInert) {
  Animator& empty = scene.create_node("Empty").add_component<Animator>();
  EXPECT_EQ(empty.current_state_name(), "");
  // The current name is empty here, but that must not make the empty name count as a state.
  EXPECT_FALSE(empty.is_in_state(""));
  empty.set_trigger("x");
  loop.frame(0.1f);
  EXPECT_EQ(empty.normalized_time(), 0);
}

}  // namespace
}  // namespace sv
