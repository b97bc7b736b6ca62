/*
 * Checks how a curve is evaluated, edited, copied and stored as JSON. A key is a time, a value, an
 * incoming slope and an outgoing slope, and between two keys the value follows a cubic Hermite
 * segment made from them. The codec tests then read and write curves through FieldCodec, first
 * alone and then as a registered component field in node text, where a bad curve has to fail the
 * whole load.
 */
#include "engine/anim/curve.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/core/field_json.h"
#include "engine/core/node_file.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace sv {
namespace {

// As an outgoing slope this makes the segment a step: the value holds until the next key's time is
// reached.
constexpr float kInf = std::numeric_limits<float>::infinity();

struct CurveCase {
  const char* what;
  AnimationCurve curve;
  float time;
  float expected;
};

TEST(AnimationCurve, EvaluatesHermiteSegmentsWithClampedEnds) {
  const AnimationCurve ease = AnimationCurve::ease_in_out(0, 0, 1, 1);
  // The slope is 4 / 2 = 2, so 0.5 s gives 1 and 1.5 s gives 3.
  const AnimationCurve line = AnimationCurve::linear(0, 0, 2, 4);
  // Halfway along a segment, a slope counts for an eighth of itself times the segment's length,
  // added for the out slope and subtracted for the in slope. So out slope 2 over 1 s gives 0.25,
  // in slope -2 also gives 0.25, and out slope 1 over 2 s gives 0.25 again.
  const CurveCase cases[] = {
      {"empty curve", AnimationCurve(), 3, 0},
      {"single key holds everywhere", AnimationCurve({{1, 7, 5, 5}}), -10, 7},
      {"ease midpoint", ease, 0.5f, 0.5f},
      {"ease quarter: flat start", ease, 0.25f, 0.15625f},
      {"ease before first key", ease, -1, 0},
      {"ease after last key", ease, 5, 1},
      {"ease exactly on last key", ease, 1, 1},
      {"linear is a straight line", line, 0.5f, 1},
      {"linear three quarters", line, 1.5f, 3},
      {"out slope of the first key", AnimationCurve({{0, 0, 0, 2}, {1, 0, 0, 0}}), 0.5f, 0.25f},
      {"in slope of the second key", AnimationCurve({{0, 0, 0, 0}, {1, 0, -2, 0}}), 0.5f, 0.25f},
      {"slopes scale with segment length", AnimationCurve({{0, 0, 0, 1}, {2, 0, 0, 0}}), 1, 0.25f},
      {"middle key of three", AnimationCurve({{0, 0, 0, 0}, {1, 10, 0, 0}, {3, 10, 0, 0}}), 2, 10},
      {"keys sorted on construction", AnimationCurve({{2, 4, 2, 2}, {0, 0, 2, 2}}), 1, 2},
      {"infinite out slope steps", AnimationCurve({{0, 1, 0, kInf}, {1, 5, 0, 0}}), 0.99f, 1},
      {"step reaches the next key", AnimationCurve({{0, 1, 0, kInf}, {1, 5, 0, 0}}), 1, 5},
      {"constant", AnimationCurve::constant(0, 2, 3), 1, 3},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.curve.evaluate(c.time), c.expected, 1e-5f) << c.what;
}

TEST(AnimationCurve, NaNTimeReadsTheFirstKey) {
  // NaN compares false with everything, so a search by time has no sensible answer for it; the
  // result must still be a real key's value.
  EXPECT_EQ(AnimationCurve::linear(0, 3, 1, 4).evaluate(std::nanf("")), 3);
}

TEST(AnimationCurve, AddKeyKeepsTimeOrderAndReplacesEqualTimes) {
  AnimationCurve c;
  // add_key returns the index where the key ended up: time 0 goes in front of time 2, and time 1
  // lands between them. A second key at time 1 replaces the value, so the length stays 3.
  EXPECT_EQ(c.add_key(2, 20), 0u);
  EXPECT_EQ(c.add_key(0, 0), 0u);
  EXPECT_EQ(c.add_key(1, 10), 1u);
  EXPECT_EQ(c.add_key(1, 11), 1u);
  ASSERT_EQ(c.length(), 3u);
  EXPECT_EQ(c.keys()[1].value, 11);
  EXPECT_EQ(c.end_time(), 2);
  c.remove_key(0);
  c.remove_key(9);  // out of range: nothing
  EXPECT_EQ(c.start_time(), 1);
}

// Copies share their keys; a change to one (add, remove, replace) leaves every other as it was.
TEST(AnimationCurve, ACopyChangesAloneAndUnorderedKeysAreSorted) {
  const AnimationCurve original({{2, 20, 0, 0}, {0, 0, 0, 0}, {1, 10, 0, 0}});
  ASSERT_EQ(original.length(), 3u);
  EXPECT_EQ(original.keys()[0].time, 0);
  EXPECT_EQ(original.keys()[2].time, 2);
  // Three copies, one for each kind of change; afterwards the original must still have its three
  // keys and end at 20.
  AnimationCurve added = original, removed = original, replaced = original;
  added.add_key(3, 30);
  removed.remove_key(0);
  replaced.add_key(1, 99);
  EXPECT_EQ(original.length(), 3u);
  EXPECT_FLOAT_EQ(original.evaluate(1), 10);
  EXPECT_FLOAT_EQ(original.evaluate(5), 20);
  EXPECT_FLOAT_EQ(added.evaluate(5), 30);
  // With the key at 0 gone, the first is the one at time 1, so earlier times read 10.
  EXPECT_FLOAT_EQ(removed.evaluate(-1), 10);
  EXPECT_FLOAT_EQ(replaced.evaluate(1), 99);
  EXPECT_EQ(AnimationCurve(original), original);
  EXPECT_NE(replaced, original);
  EXPECT_EQ(AnimationCurve({{0, 0, 0, 0}, {1, 10, 0, 0}, {2, 20, 0, 0}}), original);  // equal keys, not shared
  AnimationCurve emptied({{0, 1, 0, 0}});
  emptied.remove_key(0);
  EXPECT_TRUE(emptied.empty());
  // A curve that has lost its last key equals one that never had any.
  EXPECT_EQ(emptied, AnimationCurve());
}

TEST(AnimationCurveCodec, ReadsShortAndFullKeysAndWritesThemBack) {
  AnimationCurve c;
  std::string error;
  // A key may be just time and value, with both slopes taken as 0. JSON has no infinity, so null
  // stands for an infinite slope.
  ASSERT_TRUE(FieldCodec<AnimationCurve>::from_json(c, Json::parse(R"({"keys": [[0, 1], [1, 2, 0.5, null]]})"), error))
      << error;
  ASSERT_EQ(c.length(), 2u);
  EXPECT_EQ(c.keys()[0], (Keyframe{0, 1, 0, 0}));
  EXPECT_EQ(c.keys()[1].in_tangent, 0.5f);
  EXPECT_TRUE(std::isinf(c.keys()[1].out_tangent));

  Json written = FieldCodec<AnimationCurve>::to_json(c);
  // The short key comes back in its full form of four entries, and the infinite slope as null
  // again.
  EXPECT_EQ(written, Json::parse(R"({"keys": [[0, 1, 0, 0], [1, 2, 0.5, null]]})"));
  AnimationCurve back;
  ASSERT_TRUE(FieldCodec<AnimationCurve>::from_json(back, written, error));
  EXPECT_EQ(back.keys()[0], c.keys()[0]);
  EXPECT_TRUE(std::isinf(back.keys()[1].out_tangent));
}

TEST(AnimationCurveCodec, RefusesMalformedKeys) {
  // A key has two or four entries, so one or three are refused, as are a text time, keys that are
  // not a list, a missing "keys" and a bare number.
  for (const char* bad : {R"({"keys": [[0]]})", R"({"keys": [[0, 1, 2]]})", R"({"keys": [["a", 1]]})",
                          R"({"keys": {}})", R"({"frames": []})", R"(7)"}) {
    // Filled beforehand so that a reader which clears its target before failing would show up in
    // the length check below.
    AnimationCurve c = AnimationCurve::linear(0, 0, 1, 1);
    std::string error;
    EXPECT_FALSE(FieldCodec<AnimationCurve>::from_json(c, Json::parse(bad), error)) << bad;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(c.length(), 2u) << "a refused curve is left as it was";
  }
}

// A component with an authored curve, as product components carry them.
struct Tilt : Component {
  AnimationCurve anim_curve;
};

TEST(AnimationCurveCodec, CurveIsAnAuthoredFieldOfScreenFiles) {
  // The type has to be registered before loading, as the node text names it only by the string
  // "Tilt".
  register_type<Tilt>("Tilt").field("animCurve", &Tilt::anim_curve);
  Scene scene;
  auto loaded = load_nodes(scene, std::string_view(R"({"name": "T", "components": [{"type": "Tilt",
      "fields": {"animCurve": {"keys": [[0, 0, 2, 2], [1, 2, 2, 2]]}}}]})"));
  ASSERT_TRUE(loaded) << loaded.error().message;
  auto* t = loaded->at(0)->get_component<Tilt>();
  ASSERT_TRUE(t);
  // Slope 2 at both keys with a rise of 2 over 1 s is a straight line: 0.25 * 2 = 0.5.
  EXPECT_FLOAT_EQ(t->anim_curve.evaluate(0.25f), 0.5f);
  EXPECT_EQ(node_to_json(*loaded->at(0))["components"][0]["fields"]["animCurve"],
            Json::parse(R"({"keys": [[0, 0, 2, 2], [1, 2, 2, 2]]})"));

  auto bad = load_nodes(scene, std::string_view(R"({"name": "T", "components": [{"type": "Tilt",
      "fields": {"animCurve": {"keys": [[0]]}}}]})"));
  ASSERT_FALSE(bad);
  // The message must name the field, not only the bad key, so an author can find it in the text.
  EXPECT_NE(bad.error().message.find("animCurve"), std::string::npos) << bad.error().message;
}

}  // namespace
}  // namespace sv
