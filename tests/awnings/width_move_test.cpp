// One move of the arm awning's width slider, followed through the workspace: the width
// events, then the arm range the new width allows, then the height events that range raises.
// The height events come once every listener of the width event has run, so the awning is
// never entered again (nor is any other listener) while its own width handler runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/awnings/awning_fixture.h"

namespace sv::app {
namespace {

using awningtest::ArmAwning;

struct Trace {
  std::vector<std::string> lines;
  int depth = 0;  // raw width listeners under way: a height event inside one is a re-entry
  int reentries = 0;
  void note(const std::string& what) {
    if (depth > 0 && what.starts_with("height")) ++reentries;
    lines.push_back(what);
  }
};

TEST(WidthMove, HeightEventsFollowTheWholeWidthEvent) {
  ArmAwning b;
  b.frames(2);
  Trace t;
  // One listener before the awning's and one after it, as the panel's widgets would be.
  ARController& c = *b.c;
  c.OnRAWWidthSet.remove_all(b.a);
  c.OnRAWWidthSet.add(&t, "first", [&](float) { ++t.depth; });
  c.OnRAWWidthSet.add(b.a, &BasicNew::Width);
  c.OnRAWWidthSet.add(&t, "last", [&](float v) {
    --t.depth;
    t.note("raw width " + std::to_string(v));
  });
  c.OnWidthSet.add(&t, "w", [&](float) { t.note("width"); });
  c.OnHeightSet.add(&t, "h", [&](float) { t.note("height"); });
  c.OnRAWHeightSet.add(&t, "rh", [&](float v) { t.note("height raw " + std::to_string(v)); });

  b.width->set_value(0.5f);  // 400 cm: the 350 cm arms, step 5

  EXPECT_EQ(t.reentries, 0);
  ASSERT_GE(t.lines.size(), 3u);
  EXPECT_EQ(t.lines[0], "width");
  EXPECT_EQ(t.lines[1], "raw width 0.500000");
  for (std::size_t i = 2; i < t.lines.size(); ++i) EXPECT_TRUE(t.lines[i].starts_with("height")) << t.lines[i];
  EXPECT_EQ(b.limitText->text, "350 cm");
  EXPECT_FLOAT_EQ(b.height->max_value(), 5);
}

}  // namespace
}  // namespace sv::app
