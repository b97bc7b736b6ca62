/*
 * Drives a simulated room through the frame loop: the session component on a node passes scaled
 * game time to whichever tracking is set as current, and its Reset handler, found by name in the
 * registry, clears the detections.
 */
#include "engine/ar/session.h"

#include <gtest/gtest.h>

#include "engine/ar/simulated_tracking.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/time/frame_loop.h"

namespace sv {
namespace {

TEST(ArSession, TicksTheCurrentTrackingWithGameTimeAndResetsIt) {
  auto ar = SimulatedTracking::load(SV_CONTENT_DIR "/rooms/showroom.json");
  ASSERT_TRUE(ar);
  // A raw pointer is handed over while ar keeps ownership, so it is cleared at the end, before ar
  // is destroyed.
  set_current_tracking(ar->get());
  Scene scene;
  FrameLoop loop(scene);
  Node& node = scene.create_node("ARSession");
  ArSession& session = node.add_component<ArSession>();
  loop.clock().set_time_scale(0.5f);  // game time: 0.1 s per frame of 0.2 s
  loop.run_frames(5, 0.2f);           // at most 0.5 s of the floor's 1 s
  EXPECT_EQ((*ar)->find_plane("floor"), nullptr);
  // Eleven frames make up to 1.1 s of game time, past the floor's delay.
  loop.run_frames(6, 0.2f);
  ASSERT_NE((*ar)->find_plane("floor"), nullptr);

  register_ar_types();
  // The lookup works only after register_ar_types() has run.
  const TypeInfo* type = Registry::instance().find("ArSession");
  ASSERT_NE(type, nullptr);
  type->handler("Reset")->call(session, Value{});
  EXPECT_TRUE((*ar)->planes().empty());
  set_current_tracking(nullptr);
}

}  // namespace
}  // namespace sv
