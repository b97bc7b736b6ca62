// Routines: each awaitable, the eager first step, nesting, and every way a routine stops.
#include "engine/time/routine.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/require.h"
#include "engine/core/scene.h"
#include "engine/time/frame_loop.h"
#include "tests/core/recorder.h"

namespace sv {
namespace {

using test::mark;
using test::Recorder;
using test::take_journal;
using Lines = std::vector<std::string>;

// A journal line stamped with the frame it was written in.
void at(const std::string& what) { mark(what + "@" + std::to_string(clock().frame_count())); }

// The lines that start with one of `prefixes` (routine marks among hook lines).
Lines starting(const Lines& lines, std::initializer_list<std::string_view> prefixes) {
  // Keeps the order of the journal. The `break` leaves only the prefix loop, so a line that
  // matches two prefixes is still added once.
  Lines out;
  for (auto& l : lines)
    for (auto p : prefixes)
      if (l.starts_with(p)) {
        out.push_back(l);
        break;
      }
  return out;
}

Routine await_wait(Wait w) {
  at("begin");
  co_await w;
  at("resumed");
}
// Marks both sides of the await, so the journal tells an operation that was already finished (both
// marks in one frame) from one that had to be waited for.
Routine await_async(Async<int> op) {
  at("begin");
  int v = co_await op;
  at("value " + std::to_string(v));
}
// The second wait begins when the first has just ended, in the end-of-frame phase itself. It must
// not be satisfied by that same phase, so the two marks fall in different frames.
Routine end_of_frame_twice() {
  co_await end_of_frame();
  at("end");
  co_await end_of_frame();
  at("end");
}

// Each case starts its routine after frame 1 (time 0.05 s), then runs frames 2..8 of 0.05 s.
TEST(Awaitables, ResumeInTheFrameTheirWaitIsOver) {
  struct Case {
    const char* what;
    // A factory and not a ready routine, because a routine can be started once and has to be made
    // when its case runs, after the flag and the operation have been reset.
    std::function<Routine()> make;
    float time_scale;
    Lines expect;
  };
  auto flag = std::make_shared<bool>(false);
  // `pending` is replaced for every case, and its case captures it by reference to pick up the new
  // one. `done` is complete from the outset and is not touched again.
  Async<int> pending, done;
  done.complete(7);
  // A wait of 0.1 s begun at 0.05 s is over at 0.15 s, which is frame 3. At half speed a frame
  // adds only 0.025 s, so four frames are needed and it resumes in frame 5. Real-time waits ignore
  // the scale, even a scale of zero. An operation already finished does not suspend at all, so its
  // value arrives in frame 1.
  const Case cases[] = {
      {"next frame", [] { return await_wait(next_frame()); }, 1, {"begin@1", "resumed@2"}},
      {"game seconds", [] { return await_wait(wait_seconds(0.1)); }, 1, {"begin@1", "resumed@3"}},
      {"game seconds at half speed", [] { return await_wait(wait_seconds(0.1)); }, 0.5f, {"begin@1", "resumed@5"}},
      {"game seconds while paused", [] { return await_wait(wait_seconds(0.1)); }, 0, {"begin@1"}},
      {"zero game seconds is still a frame", [] { return await_wait(wait_seconds(0)); }, 1, {"begin@1", "resumed@2"}},
      {"real seconds at half speed", [] { return await_wait(wait_real_seconds(0.1)); }, 0.5f, {"begin@1", "resumed@3"}},
      {"real seconds while paused", [] { return await_wait(wait_real_seconds(0.1)); }, 0, {"begin@1", "resumed@3"}},
      {"end of frame", [] { return await_wait(end_of_frame()); }, 1, {"begin@1", "resumed@2"}},
      {"end of frame twice is two frames", [] { return end_of_frame_twice(); }, 1, {"end@2", "end@3"}},
      {"until a condition", [flag] { return await_wait(wait_until([flag] { return *flag; })); }, 1,
       {"begin@1", "resumed@4"}},
      {"while a condition", [flag] { return await_wait(wait_while([flag] { return !*flag; })); }, 1,
       {"begin@1", "resumed@4"}},
      {"an operation finished later", [&] { return await_async(pending); }, 1, {"begin@1", "value 42@4"}},
      {"an operation already finished", [&] { return await_async(done); }, 1, {"begin@1", "value 7@1"}},
  };
  test::register_recorder();
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    *flag = false;
    // The poller of the previous case completed the old operation, so this one needs an operation
    // that is still open.
    pending = Async<int>();
    Scene scene;
    FrameLoop loop(scene);
    loop.clock().set_time_scale(c.time_scale);
    loop.add_poller([&] {
      // Pollers come first in a frame and already see its number, so what changes here is noticed
      // by the routines of frame 4 and not a frame later.
      if (clock().frame_count() != 4) return;
      *flag = true;  // a condition turns, an operation completes
      pending.complete(42);
    });
    Recorder& owner = test::recorded(scene, "Owner");
    owner.log_frames = false;
    loop.frame(0.05f);
    // Drops the owner's awake, enable and start lines, so that only the routine's own marks are
    // compared.
    take_journal();
    // Called between frames: the first step runs inside this call and is stamped with frame 1.
    start_routine(owner, c.make());
    loop.run_frames(7, 0.05f);
    EXPECT_EQ(take_journal(), c.expect);
  }
}

// An owner under a parent, one frame (0.05 s) already run.
struct World {
  // The order of these members matters. The loop, the parent and the owner are all built from
  // `scene`, and the owner is placed under `parent`.
  Scene scene;
  FrameLoop loop{scene};
  Node& parent = scene.create_node("Parent");
  Recorder& owner = test::recorded(scene, "Owner", &parent);
  World() {
    test::register_recorder();
    owner.log_frames = false;
    // Gets the owner's start out of the way and sets the frame count to 1, the number the tests
    // expect on marks made before they run a frame.
    loop.frame(0.05f);
    take_journal();
  }
};

Routine inner(bool suspend) {
  at("inner.begin");
  if (suspend) co_await next_frame();
  at("inner.end");
}
// Awaiting another routine runs it to its end before the next line here. Only the first child can
// suspend, so the second shows that a finished child lets its parent go on without losing a frame.
Routine outer(bool suspend) {
  at("outer.begin");
  co_await inner(suspend);
  at("outer.middle");
  co_await inner(false);
  at("outer.end");
}

TEST(Routines, FirstStepRunsSynchronouslyAndNestedRoutinesRunToTheirEnd) {
  World w;
  RoutineHandle h = start_routine(w.owner, outer(false));
  EXPECT_FALSE(h.running());  // finished inside start_routine
  // A routine that finishes in its first step is not left behind in the owner's list.
  EXPECT_TRUE(w.owner.routines().empty());
  EXPECT_EQ(take_journal(), (Lines{"outer.begin@1", "inner.begin@1", "inner.end@1", "outer.middle@1", "inner.begin@1",
                                   "inner.end@1", "outer.end@1"}));

  // Stops at the child's `next_frame`, which suspends the parent with it. One resume in frame 2
  // then carries the child to its end and the parent through all that remains.
  h = start_routine(w.owner, outer(true));
  EXPECT_TRUE(h.running());
  EXPECT_EQ(take_journal(), (Lines{"outer.begin@1", "inner.begin@1"}));
  w.loop.frame(0.05f);
  EXPECT_FALSE(h.running());
  EXPECT_EQ(take_journal(), (Lines{"inner.end@2", "outer.middle@2", "inner.begin@2", "inner.end@2", "outer.end@2"}));
}

TEST(Routines, StartedInAHookWaitsAtLeastUntilTheNextFrame) {
  for (const char* hook : {"start", "fixed_update", "update"}) {
    SCOPED_TRACE(hook);
    World w;
    // Added after frame 1, so its start falls in frame 2 like the other two hooks under test.
    Recorder& r = test::recorded(w.scene, "R");
    std::string wanted = hook;
    r.on_hook = [wanted](Recorder& self, std::string_view h) {
      // `fixed_update` and `update` come round again in later frames. Without the check on the
      // frame number each would start another routine.
      if (h == wanted && clock().frame_count() == 2) start_routine(self, await_wait(next_frame()));
    };
    take_journal();
    // The world's first frame of 0.05 s left 0.01 s over. Each frame of 0.02 s therefore completes
    // exactly one fixed step.
    w.loop.run_frames(3, 0.02f);  // a fixed step in each
    // The routine phase of frame 2 comes after all three hooks, yet it must not resume a routine
    // that began waiting in that same frame.
    EXPECT_EQ(starting(take_journal(), {"begin", "resumed"}), (Lines{"begin@2", "resumed@3"}));
  }
}

// Has no end of its own, so when the ticks cease it is because something stopped it.
Routine ticker() {
  for (;;) {
    co_await next_frame();
    at("tick");
  }
}

TEST(RoutineStops, EndSilentlyWhenTheirOwnerGoesAway) {
  struct Case {
    const char* what;
    // A plain function pointer is enough since the lambdas capture nothing. Each gets the owner
    // and the handle and uses the one it needs.
    void (*stop)(Recorder& owner, RoutineHandle& h);
    Lines ticks;  // frames 2..4
  };
  const Case cases[] = {
      {"component destroyed at once", [](Recorder& o, RoutineHandle&) { destroy_immediate(o); }, {}},
      {"node destroyed at once", [](Recorder& o, RoutineHandle&) { destroy_immediate(o.node()); }, {}},
      {"parent destroyed at once", [](Recorder& o, RoutineHandle&) { destroy_immediate(o.node().parent()); }, {}},
      // Deferred destruction: the routine still resumes before the frame's destroy phase.
      {"component destroyed at frame end", [](Recorder& o, RoutineHandle&) { destroy(o); }, {"tick@2"}},
      {"node destroyed at frame end", [](Recorder& o, RoutineHandle&) { destroy(o.node()); }, {"tick@2"}},
      {"parent deactivated and reactivated",
       [](Recorder& o, RoutineHandle&) {
         // Deactivation stops the routine for good. Making the parent active again does not bring
         // it back, hence no ticks in this case.
         o.node().parent()->set_active(false);
         o.node().parent()->set_active(true);
       },
       {}},
      {"own node deactivated", [](Recorder& o, RoutineHandle&) { o.node().set_active(false); }, {}},
      {"stop_all_routines", [](Recorder& o, RoutineHandle&) { stop_all_routines(o); }, {}},
      {"its handle stopped", [](Recorder&, RoutineHandle& h) { h.stop(); }, {}},
      {"component disabled: keeps running", [](Recorder& o, RoutineHandle&) { o.set_enabled(false); },
       {"tick@2", "tick@3", "tick@4"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    RoutineHandle h = start_routine(w.owner, ticker());
    ASSERT_TRUE(h.running());
    // Runs between frames 1 and 2. A deferred destroy is carried out late in frame 2, after the
    // routines, which is where the single tick of those cases comes from.
    c.stop(w.owner, h);
    w.loop.run_frames(3, 0.05f);
    EXPECT_EQ(starting(take_journal(), {"tick"}), c.ticks);
    // Only the disabled component reaches three ticks. In the other cases the handle must report a
    // stopped routine, even though its owner may no longer exist.
    EXPECT_EQ(h.running(), c.ticks.size() == 3);
  }
}

// The reference is held by value in the coroutine's frame, so it can still be tested after the
// node has gone. The routine is not torn down under its own feet: it runs on to the next
// `co_await` and is not resumed from there.
Routine self_destruct(Ref<Node> node, bool immediate) {
  co_await next_frame();
  at("before");
  if (immediate)
    destroy_immediate(node.get());
  else
    destroy(node.get());
  at(node ? "node still there" : "node gone");
  co_await next_frame();
  at("never");
}

TEST(Routines, ARoutineCanDestroyItsOwnNode) {
  for (bool immediate : {true, false}) {
    SCOPED_TRACE(immediate ? "immediate" : "deferred");
    World w;
    start_routine(w.owner, self_destruct(Ref<Node>(w.owner.node()), immediate));
    w.loop.run_frames(3, 0.05f);
    // With immediate destruction the hooks run inside the call, so they come before "node gone".
    // Deferred, the routine finishes its step with the node still present, and the hooks follow
    // later in frame 2.
    Lines want = immediate ? Lines{"before@2", "Owner.on_disable", "Owner.on_destroy", "node gone@2"}
                           : Lines{"before@2", "node still there@2", "Owner.on_disable", "Owner.on_destroy"};
    EXPECT_EQ(take_journal(), want);
    EXPECT_EQ(w.scene.find("Owner"), nullptr);
  }
}

Routine stops_itself(Ref<Recorder> owner) {
  at("a");
  // Called during the first step, while `start_routine` has not yet returned. The stop is
  // remembered and takes effect at the next suspension.
  stop_all_routines(*owner);
  at("b");  // a stopped routine runs on to its next suspension
  co_await next_frame();
  at("never");
}

// A child that fails (an error, or a missing reference) ends its parent too, whether it
// fails in the first step or after suspending; the owner's other routines go on.
Routine failing_child(bool suspend, bool null_ref) {
  at("child.begin");
  if (suspend) co_await next_frame();
  if (null_ref) {
    Ref<Node> unset;
    require(unset, "Child.node");
  } else {
    throw std::runtime_error("broken");
  }
  at("child.never");
}
// Neither of the later marks may appear. The failed child does not return control here, so the
// parent ends at the `co_await` instead of carrying on as if the child had finished.
Routine parent_of_failing(bool suspend, bool null_ref) {
  at("parent.begin");
  co_await failing_child(suspend, null_ref);
  at("parent.never");
  co_await next_frame();
  at("parent.never2");
}

TEST(Routines, AFailingChildEndsItsParent) {
  struct Case {
    const char* what;
    bool suspend, null_ref;
    Lines expect;
    const char* logged;
  };
  // The journals are the same in all cases because a failing child writes nothing after its first
  // mark. The log line tells them apart, and for a missing reference it also names the owner's
  // path.
  const Case cases[] = {
      {"error in the first step", false, false, {"parent.begin@1", "child.begin@1"}, "routine failed: broken"},
      {"error after a frame", true, false, {"parent.begin@1", "child.begin@1"}, "routine failed: broken"},
      {"missing reference after a frame", true, true, {"parent.begin@1", "child.begin@1"}, "Child.node is not set (on Parent/Owner)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    reset_null_reference_log();
    LogCapture log;
    // Started at 0.05 s for 0.1 s, so it is due in frame 3. That is after the failure in every
    // case, which shows the failure did not spread to it.
    RoutineHandle other = start_routine(w.owner, await_wait(wait_seconds(0.1)));
    RoutineHandle h = start_routine(w.owner, parent_of_failing(c.suspend, c.null_ref));
    w.loop.run_frames(4, 0.05f);
    EXPECT_FALSE(h.running());
    EXPECT_FALSE(other.running());
    Lines all = take_journal();
    EXPECT_EQ(starting(all, {"parent", "child"}), c.expect);
    EXPECT_EQ(starting(all, {"resumed"}), (Lines{"resumed@3"})) << "the owner's other routine went on";
    EXPECT_TRUE(log.contains(c.logged)) << log.text();
  }
}

TEST(Routines, StoppingItselfEndsAtTheNextSuspension) {
  World w;
  // The handle comes back already stopped: the first step ran up to the `co_await` after the stop,
  // and both marks were made inside this call.
  RoutineHandle h = start_routine(w.owner, stops_itself(Ref<Recorder>(w.owner)));
  EXPECT_FALSE(h.running());
  w.loop.run_frames(2, 0.05f);
  EXPECT_EQ(take_journal(), (Lines{"a@1", "b@1"}));
}

TEST(Routines, InactiveOwnerCannotStartOne) {
  World w;
  // The owner's own node stays active. An inactive parent is enough to have the routine refused.
  w.parent.set_active(false);
  take_journal();
  LogCapture log;
  RoutineHandle h = start_routine(w.owner, await_wait(next_frame()));
  EXPECT_FALSE(h.running());
  w.loop.run_frames(2, 0.05f);
  // Not even the "begin" mark is there, so a refused routine does not run its first step, and
  // calling the coroutine function by itself runs nothing.
  EXPECT_TRUE(take_journal().empty());
  EXPECT_TRUE(log.contains("Parent/Owner is inactive")) << log.text();
}

}  // namespace
}  // namespace sv
