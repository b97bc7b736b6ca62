// The small companions of placement: the press-and-hold turn button, Click, MoveChecker,
// HideItem, and their registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/workspace/Click.h"
#include "app/workspace/DisableBounding.h"
#include "app/workspace/HideItem.h"
#include "app/workspace/MoveChecker.h"
#include "app/workspace/RotateObject.h"
#include "app/workspace/register.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/platform/input.h"
#include "engine/platform/screen.h"
#include "engine/render/renderer.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/ui.h"

namespace sv::app {

namespace {

// Turns its node while a RotateObject is held, as the pergola does with its turn buttons.
class Turner : public sv::Component {
 public:
  // Down and Up only flip this flag and the turning happens in update. The counters show whether a
  // press was delivered more than once.
  bool turning = false;
  int downs = 0, ups = 0;
  void Down() {
    ++downs;
    turning = true;
  }
  void Up() {
    ++ups;
    turning = false;
  }
  void update() override {
    // A fixed step per frame, not scaled by the frame's length, so the total angle depends only on
    // how many frames the button is held.
    if (turning) transform().rotate({0, -0.4f, 0});
  }
};

// Sets up an 800 x 600 screen, a canvas and an event system driven by the frame loop. Injected
// touches therefore reach the components only when a frame runs.
class PointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_workspace_types();
    // Screen size and input state are shared beyond this fixture. The size is saved here and put
    // back in TearDown, and the input is reset at both ends so that no touch carries over between
    // tests.
    saved_ = sv::screen_size();
    sv::set_screen_size(800, 600);
    sv::input().reset();
    scene.make_active();
    sv::ui::attach_event_system(loop, events);
    canvas = &scene.create_node("Canvas");
    sv::ui::add_rect(*canvas);
    canvas->add_component<sv::ui::Canvas>();
  }
  void TearDown() override {
    sv::input().reset();
    sv::set_screen_size(static_cast<int>(saved_.x), static_cast<int>(saved_.y));
  }
  sv::Node& button(const char* name) {
    sv::Node& b = scene.create_node(name, canvas);
    sv::ui::add_rect(b).size_delta = {120, 80};
    b.add_component<sv::ui::Image>();
    return b;
  }
  // Dereferences the result without checking it, so the node must have a centre on the screen, as
  // the rects made by button() under the canvas do.
  sv::Vec2 centre(const sv::Node& n) { return *sv::ui::screen_center(n); }

  sv::Scene scene;
  sv::FrameLoop loop{scene};
  sv::ui::EventSystem events;
  sv::Node* canvas = nullptr;
  sv::Vec2 saved_{0};
};

TEST_F(PointerTest, RotateObjectTurnsItsListenerForAsLongAsItIsHeld) {
  sv::Node& b = button("RotateRight");
  auto& rotate = b.add_component<RotateObject>();
  sv::Node& body = scene.create_node("Body");
  auto& turner = body.add_component<Turner>();
  rotate.OnPointerDownEvent.add(&turner, &Turner::Down);
  rotate.OnPointerUpEvent.add(&turner, &Turner::Up);

  sv::input().inject_touch(0, centre(b), sv::TouchPhase::began);
  loop.frame(0.02f);
  EXPECT_EQ(turner.downs, 1);
  // With the press frame this makes 100 turns, because the press is delivered before Turner
  // updates. The release frame adds none, so the yaw is 360 - 100 * 0.4 = 320.
  loop.run_frames(99, 0.02f);  // held: no further presses
  sv::input().inject_touch(0, centre(b), sv::TouchPhase::ended);
  loop.run_frames(5, 0.02f);
  EXPECT_EQ(turner.downs, 1);
  EXPECT_EQ(turner.ups, 1);
  // 100 frames held, each turning -0.4 degrees.
  EXPECT_NEAR(body.transform().euler_angles().y, 320, 1e-2f);

  // Released elsewhere: the button that took the press still reports its release.
  sv::input().inject_touch(0, centre(b), sv::TouchPhase::began);
  loop.frame(0.02f);
  sv::input().inject_touch(0, {5, 5}, sv::TouchPhase::moved);
  loop.frame(0.02f);
  // The release comes at the screen's corner, away from the button, and must still be counted as
  // the second one.
  sv::input().inject_touch(0, {5, 5}, sv::TouchPhase::ended);
  loop.frame(0.02f);
  EXPECT_EQ(turner.downs, 2);
  EXPECT_EQ(turner.ups, 2);

  rotate.Deactivate();
  EXPECT_FALSE(b.active_self());
  rotate.Activate();
  EXPECT_TRUE(b.active_self());
}

TEST_F(PointerTest, ClickInvokesItsAuthoredPressAndReleaseBindings) {
  sv::Node& b = button("Hold");
  auto& click = b.add_component<Click>();
  std::vector<std::string> seen;
  click.PointerDown.add_listener(this, [&](const sv::Value&) { seen.push_back("down"); });
  click.PointerUp.add_listener(this, [&](const sv::Value&) { seen.push_back("up"); });
  sv::input().inject_touch(0, centre(b), sv::TouchPhase::began);
  loop.frame(0.02f);
  // Checked between the two touches, so that a release fired together with the press would be
  // noticed.
  EXPECT_EQ(seen, std::vector<std::string>{"down"});
  sv::input().inject_touch(0, centre(b), sv::TouchPhase::ended);
  loop.frame(0.02f);
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "up"}));
}

// Notes the frame number of each event instead of just counting, so a test can pin down the exact
// frame. The listeners keep a pointer to this object, so it must stay in place once attached.
struct MoveLog {
  std::vector<long> started, stopped;
  void attach(MoveChecker& m, sv::FrameLoop& loop) {
    m.StartedMovingEvent.add_listener(this, [this, &loop](const sv::Value&) { started.push_back(loop.clock().frame_count()); });
    m.StoppedMovingEvent.add_listener(this, [this, &loop](const sv::Value&) { stopped.push_back(loop.clock().frame_count()); });
  }
};

TEST(MoveChecker, ReportsTheStopHalfASecondAfterTheLastLargeStep) {
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  sv::Node& n = scene.create_node("Model");
  auto& m = n.add_component<MoveChecker>();
  m.sensitivity = 0.01f;
  MoveLog log;
  log.attach(m, loop);
  const float dt = 0.125f;  // exact in binary: four frames are exactly 0.5 s

  // Without this frame the checker would have no starting position to measure the first step
  // against.
  loop.frame(dt);  // frame 1: start takes the position
  for (int i = 0; i < 3; ++i) {  // frames 2-4 step 5 cm each
    n.transform().translate({0.05f, 0, 0});
    loop.frame(dt);
  }
  // Three steps give one start, on the first of them: 5 cm is above the sensitivity of 1 cm, and
  // the later steps only keep the movement going.
  EXPECT_EQ(log.started, std::vector<long>{2});
  EXPECT_TRUE(m.isMoving);
  n.transform().translate({0.005f, 0, 0});  // below the sensitivity: not a step
  loop.frame(dt);                          // frame 5
  loop.frame(dt);                          // frame 6: 0.375 s counted since frame 4's step
  EXPECT_TRUE(log.stopped.empty());
  // The frame of the last large step counts too, so frames 4 to 7 make 4 * 0.125 = 0.5 s.
  loop.frame(dt);  // frame 7: 0.5 s
  EXPECT_EQ(log.stopped, std::vector<long>{7});
  EXPECT_FALSE(m.isMoving);
  // Standing still must not report the stop again. These frames are 8 to 11, so the next one is
  // 12.
  loop.run_frames(4, dt);
  EXPECT_EQ(log.stopped.size(), 1u);
  EXPECT_EQ(log.started.size(), 1u);

  // Small drifts add up against the last step's position (5 mm already, then 4 mm a frame).
  for (int i = 0; i < 2; ++i) {
    // Measured from the last large step, the distance is 5 + 4 = 9 mm on frame 12, still under 10
    // mm, and 13 mm on frame 13, which starts a new movement.
    n.transform().translate({0.004f, 0, 0});
    loop.frame(dt);  // frames 12, 13
  }
  EXPECT_EQ(log.started, (std::vector<long>{2, 13}));
}

TEST(HideItem, ShowsOrHidesTheRendererOfWhatEntersItsVolume) {
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  // Builds a trigger box whose HideItem either shows or hides what enters. The two volumes stand
  // 10 apart so that the item is never in both.
  auto volume = [&](const char* name, sv::Vec3 at, bool show) {
    sv::Node& v = scene.create_node(name);
    v.transform().set_position(at);
    v.add_component<sv::BoxCollider>().is_trigger = true;
    v.add_component<HideItem>().show = show;
  };
  volume("Hide", {0, 0, 0}, false);
  volume("Show", {10, 0, 0}, true);
  sv::Node& item = scene.create_node("Slat");
  // Starts halfway between the volumes and touches neither, so the renderer's first state is its
  // own and each later move counts as an entry.
  item.transform().set_position({5, 0, 0});
  item.add_component<sv::BoxCollider>();
  auto& renderer = item.add_component<sv::MeshRenderer>();

  loop.run_frames(2, 0.02f);
  EXPECT_TRUE(renderer.enabled());
  item.transform().set_position({0.2f, 0, 0});
  loop.run_frames(2, 0.02f);
  EXPECT_FALSE(renderer.enabled());
  // Goes straight from one volume into the other. The small height offset still leaves the boxes
  // overlapping.
  item.transform().set_position({10, 0.3f, 0});
  loop.run_frames(2, 0.02f);
  EXPECT_TRUE(renderer.enabled());
}

TEST(PlacementTypes, AreRegisteredWithTheirAuthoredFieldsAndHandlers) {
  register_workspace_types();
  auto& reg = sv::Registry::instance();
  struct Want {
    const char* type;
    std::vector<const char*> fields, handlers;
  };
  // An empty list means that only the type's presence is checked, as for DisableBounding, which
  // the end of the test therefore looks at separately.
  const Want wants[] = {
      {"PlaneHit",
       {"offsetDatas", "m_Content", "m_PointCloud", "m_PlaneManager", "m_RaycastManager", "moveEnabled",
        "dontDestroyOnLoad"},
       {"SetPositioned", "OnReset", "EnableMove", "DisableMove"}},
      {"RotateObject", {}, {"Activate", "Deactivate"}},
      {"Click", {"PointerDown", "PointerUp"}, {}},
      {"MoveChecker", {"sensitivity", "StartedMovingEvent", "StoppedMovingEvent", "duration"}, {}},
      {"HideItem", {"show"}, {}},
      {"DisableBounding", {}, {}},
  };
  for (const Want& w : wants) {
    const sv::TypeInfo* t = reg.find(w.type);
    ASSERT_NE(t, nullptr) << w.type;
    for (const char* f : w.fields) EXPECT_NE(t->field(f), nullptr) << w.type << "." << f;
    for (const char* h : w.handlers) EXPECT_NE(t->handler(h), nullptr) << w.type << "." << h;
  }
  // The marker is found by type on a node made from a file.
  sv::Scene scene;
  sv::Node& n = scene.create_node("Box");
  // Goes through the registry's factory by name instead of the typed add_component, so the lookup
  // below proves that the name produces the right class.
  n.attach(reg.find("DisableBounding")->factory());
  EXPECT_NE(n.get_component<DisableBounding>(), nullptr);
}

}  // namespace

}  // namespace sv::app
