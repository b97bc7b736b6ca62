// The frame: what runs in which phase, start timing, fixed steps and the clock.
#include "engine/time/frame_loop.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/require.h"
#include "engine/core/scene.h"
#include "engine/time/routine.h"
#include "tests/core/recorder.h"

namespace sv {
namespace {

using test::mark;
using test::Recorder;
using test::take_journal;
using Lines = std::vector<std::string>;

// Each test gets a fresh scene and loop. `loop` holds on to `scene`, so `scene` has to be declared
// first: members are built in order and destroyed in reverse.
struct Frame : ::testing::Test {
  Scene scene;
  FrameLoop loop{scene};
  void SetUp() override {
    test::register_recorder();
    // The journal is shared between tests and emptied by reading it, so lines left by an earlier
    // test are thrown away here.
    take_journal();
  }
};

// Passes through two phases of one frame: it resumes after the updates, suspends again at once,
// and resumes a second time after the drawer has run.
Routine next_frame_then_end_of_frame() {
  mark("routine.begin");
  co_await next_frame();
  mark("routine.next_frame");
  co_await end_of_frame();
  mark("routine.end_of_frame");
}

// Both parameters are taken by value because they live in the coroutine's own frame. A reference
// to a caller's temporary would dangle after the first suspension.
Routine marked(Wait w, std::string line) {
  co_await w;
  mark(line);
}

TEST_F(Frame, PhasesRunInOrder) {
  loop.add_poller([] { mark("poll"); });
  loop.set_drawer([] { mark("draw"); });
  Recorder& a = test::recorded(scene, "A");
  Recorder& doomed = test::recorded(scene, "Doomed");
  doomed.log_frames = false;
  Ref<Recorder> d(doomed);
  // Shared by the hook, which sets it, and by the `wait_until` predicate, which reads it. Both
  // hold a copy of the pointer, so neither depends on the other's lifetime.
  auto updated = std::make_shared<bool>(false);
  a.on_hook = [d, updated](Recorder&, std::string_view hook) {
    // `d` turns false once its component is destroyed, so the update of the second frame leaves
    // here and destroys nothing twice.
    if (hook != "update" || !d) return;
    *updated = true;
    // `destroy` only schedules the node. The reference still holds on the next line, and Doomed's
    // disable and destroy hooks come after the routines but before the draw.
    destroy(d->node());
    mark(d ? "Doomed still there" : "Doomed gone");
  };
  // The three routines are expected to resume in the order they were started. The wait of 0.04 s
  // is over within the first frame of 0.05 s, and the flag is set in that frame's update, ahead of
  // the routine phase.
  start_routine(a, next_frame_then_end_of_frame());
  start_routine(a, marked(wait_seconds(0.04), "routine.seconds"));
  start_routine(a, marked(wait_until([updated] { return *updated; }), "routine.until"));
  EXPECT_EQ(take_journal(), (Lines{"A.awake", "A.on_enable", "Doomed.awake", "Doomed.on_enable", "routine.begin"}));

  loop.frame(0.05f);  // two whole fixed steps, 0.01 s carried over
  EXPECT_EQ(take_journal(), (Lines{"poll", "A.start", "Doomed.start", "A.fixed_update", "A.fixed_update", "A.update",
                                   "Doomed still there", "routine.next_frame", "routine.seconds", "routine.until",
                                   "Doomed.on_disable", "Doomed.on_destroy", "draw", "routine.end_of_frame"}));
  EXPECT_FALSE(d);

  loop.frame(0.01f);  // the carried 0.01 s completes a third step
  EXPECT_EQ(take_journal(), (Lines{"poll", "A.fixed_update", "A.update", "draw"}));
}

TEST_F(Frame, StartComesTheFrameAfterCreationBeforeTheFirstUpdate) {
  // No loop runs this scene, so the template itself gets no start or update. The Clone lines in
  // the frames below come from its copy alone.
  Scene templates;
  test::recorded(templates, "Clone");
  Recorder& a = test::recorded(scene, "A");
  Node& sleeping = scene.create_node("Sleeper");
  sleeping.set_active(false);
  // Added under an inactive node, so its awake is held back until the node is activated. "Off"
  // sits on an active node and has its awake before the loop runs, which is why only its on_enable
  // shows up later.
  sleeping.add_component<Recorder>();
  Recorder& off = test::recorded(scene, "Off");
  off.set_enabled(false);
  a.on_hook = [&](Recorder&, std::string_view hook) {
    if (hook != "update") return;
    // The copy wakes and is enabled inside this call, in the middle of A's update, but its start
    // has to wait for the next frame.
    if (clock().frame_count() == 1) instantiate(*templates.find("Clone"));
    if (clock().frame_count() == 2) {
      sleeping.set_active(true);
      off.set_enabled(true);
    }
  };
  take_journal();
  // With frames of 0.01 s only the second completes a fixed step of 0.02 s, so `fixed_update`
  // appears in that row alone. It also shows that start precedes a component's first fixed step,
  // not just its first update.
  const Lines frames[] = {
      {"A.start", "A.update", "Clone.awake", "Clone.on_enable"},
      {"Clone.start", "A.fixed_update", "Clone.fixed_update", "A.update", "Sleeper.awake", "Sleeper.on_enable",
       "Off.on_enable", "Clone.update"},
      {"Sleeper.start", "Off.start", "A.update", "Sleeper.update", "Off.update", "Clone.update"},
  };
  for (auto& want : frames) {
    // `frame_count()` still counts the frames already run, so one is added to name the frame about
    // to run.
    SCOPED_TRACE(clock().frame_count() + 1);
    loop.frame(0.01f);
    EXPECT_EQ(take_journal(), want);
  }
}

TEST(FixedSteps, AsManyAsWholeStepsFitTheGameTime) {
  struct Case {
    const char* what;
    std::vector<float> dts;
    float time_scale;
    std::vector<int> steps;  // per frame
  };
  // Steps are 0.02 s. Two frames of 0.05 s give 2 steps with 0.01 s left, then 0.06 s gives 3. At
  // half scale 0.04 s is worth exactly one step. A frame of 1 s is cut to 0.25 s, which holds 12
  // steps with 0.01 s over.
  const Case cases[] = {
      {"one step a frame", std::vector<float>(50, 0.02f), 1, std::vector<int>(50, 1)},
      {"half steps accumulate", {0.01f, 0.01f, 0.01f, 0.01f}, 1, {0, 1, 0, 1}},
      {"the remainder carries", {0.05f, 0.05f}, 1, {2, 3}},
      {"game time is scaled", {0.04f, 0.04f, 0.04f}, 0.5f, {1, 1, 1}},
      {"paused", {0.1f, 0.1f}, 0, {0, 0}},
      {"a stall counts as a quarter second", {1.0f}, 1, {12}},
  };
  test::register_recorder();
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    // A new loop for each case, since time left over from one case would add to the steps of the
    // next.
    FrameLoop loop(scene);
    loop.clock().set_time_scale(c.time_scale);
    Recorder& r = test::recorded(scene, "R");
    r.log_frames = false;
    std::vector<int> got;
    for (float dt : c.dts) {
      // The recorder's counter runs on over the whole case, so the steps of one frame are the
      // difference around it.
      int before = r.fixed_updates;
      loop.frame(dt);
      got.push_back(r.fixed_updates - before);
    }
    EXPECT_EQ(got, c.steps);
  }
  take_journal();
}

TEST_F(Frame, ClockKeepsGameAndRealTime) {
  EXPECT_EQ(&clock(), &loop.clock());
  Recorder& r = test::recorded(scene, "R");
  // Neither hook can produce a negative delta, so a hook that did not run makes the comparisons
  // below fail.
  float fixed_delta = -1, update_delta = -1;
  r.on_hook = [&](Recorder&, std::string_view hook) {
    if (hook == "fixed_update") fixed_delta = clock().delta_time();
    if (hook == "update") update_delta = clock().delta_time();
  };
  loop.clock().set_time_scale(0.5f);
  // At half scale 0.1 s becomes 0.05 s of game time, enough for two fixed steps, so both hooks are
  // reached.
  loop.frame(0.1f);
  EXPECT_EQ(loop.clock().frame_count(), 1);
  EXPECT_FLOAT_EQ(loop.clock().time(), 0.05f);
  EXPECT_FLOAT_EQ(update_delta, 0.05f);
  EXPECT_FLOAT_EQ(fixed_delta, 0.02f);  // inside a fixed step the step is the delta
  EXPECT_FLOAT_EQ(loop.clock().unscaled_delta_time(), 0.1f);
  EXPECT_NEAR(loop.clock().real_time_since_startup(), 0.1, 1e-6);
  loop.frame(1.0f);  // a stall: game time moves a quarter second at most, real time all of it
  // The quarter-second cap comes before the scale: 0.25 s at 0.5 adds 0.125 s.
  EXPECT_FLOAT_EQ(loop.clock().time(), 0.05f + 0.125f);
  EXPECT_NEAR(loop.clock().real_time_since_startup(), 1.1, 1e-6);
  // A negative scale is clamped to zero, so game time can stop but not run backwards.
  loop.clock().set_time_scale(-1);
  EXPECT_EQ(loop.clock().time_scale(), 0);
  take_journal();
}

TEST_F(Frame, RunUntilStopsWhenThePredicateHoldsOrTimeIsUp) {
  // The fifth frame comes at 0.5 s, well inside the limit of 10 s, so the predicate ends the run
  // and the result is true.
  EXPECT_TRUE(loop.run_until([&] { return loop.clock().frame_count() == 5; }, 10, 0.1f));
  EXPECT_EQ(loop.clock().frame_count(), 5);
  EXPECT_FALSE(loop.run_until([] { return false; }, 1.0f, 0.1f));
  // 0.5 s from the first run plus the full 1.0 s of the second. The limit counts from the call,
  // not from the clock's zero.
  EXPECT_NEAR(loop.clock().time(), 1.5, 1e-4);
}

}  // namespace
}  // namespace sv

namespace sv {
namespace {

// A poller that adds pollers while it runs (a network callback starting another request)
// must not lose its own closure; the new ones run from the next frame on.
TEST_F(Frame, PollerAddedFromAPollerRunsFromTheNextFrame) {
  auto big = std::make_shared<std::string>(1000, 'x');  // a capture that lives on the heap
  loop.add_poller([this, big] {
    mark("first " + std::to_string(big->size()));
    for (int i = 0; i < 20; ++i) loop.add_poller([] {});  // forces the list to grow
    loop.add_poller([] { mark("added"); });
    // Reads the capture again after the list has grown. If growing it had moved or freed the
    // running closure, `big` would no longer be valid here.
    mark("first still " + std::to_string(big->size()));
  });
  loop.frame(0.02f);
  EXPECT_EQ(take_journal(), (Lines{"first 1000", "first still 1000"}));
  loop.frame(0.02f);
  Lines second = take_journal();
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0], "first 1000");
  // By now "added" has been registered twice, since the first poller ran again in this frame. Only
  // the registration from the previous frame has had its turn.
  EXPECT_EQ(std::count(second.begin(), second.end(), "added"), 1);
}

// A poller whose callback meets a missing reference ends; the frame and the other pollers
// go on.
TEST_F(Frame, NullReferenceInAPollerEndsOnlyThatPoller) {
  LogCapture log;
  reset_null_reference_log();
  Ref<Node> unset;
  loop.add_poller([&] {
    // `require` does not return for an unset reference. It leaves the callback, so the mark below
    // it is not written.
    require(unset, "Poller.node");
    mark("unreached");
  });
  loop.add_poller([] { mark("second"); });
  loop.frame(0.02f);
  // The second poller still runs in the same frame, after the one that was cut short.
  EXPECT_EQ(take_journal(), (Lines{"second"}));
  EXPECT_TRUE(log.contains("Poller.node is not set")) << log.text();
}

}  // namespace
}  // namespace sv
