/*
 * Exercises the process-wide platform state: screen size, camera permission, the screen table and
 * the capture hook. Since that state outlives a test, the tests finish by resetting or clearing
 * what they changed. Screen loading takes two steps: a request only records an id, and a later
 * perform call runs the registered loader.
 */
#include <gtest/gtest.h>

#include "engine/platform/platform.h"

namespace sv {
namespace {

TEST(Screen, SizeIsSettableAndNeverEmpty) {
  EXPECT_EQ(screen_width(), 1280);
  EXPECT_EQ(screen_height(), 720);
  set_screen_size(1080, 1920);
  EXPECT_EQ(screen_size(), Vec2(1080, 1920));
  // Each dimension is raised to at least 1 on its own, so both 0 and -5 read back as 1.
  set_screen_size(0, -5);
  EXPECT_EQ(screen_size(), Vec2(1, 1));
  set_screen_size(1280, 720);
}

TEST(CameraPermission, DesktopAnswersAtOnce) {
  reset_camera_permission();
  EXPECT_FALSE(has_camera_permission());
  int calls = 0;
  bool answer = false;
  request_camera_permission([&](bool granted) {
    ++calls;
    answer = granted;
  });
  // The callback has already run when the request returns, so it may capture locals by reference.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(answer);
  EXPECT_TRUE(has_camera_permission());

  set_camera_permission_answer(false);
  request_camera_permission([&](bool granted) { answer = granted; });
  EXPECT_FALSE(answer);
  EXPECT_FALSE(has_camera_permission());
  reset_camera_permission();
}

TEST(Screens, LoadingIsRequestedThenPerformedBetweenFrames) {
  clear_screens();
  std::vector<int> loaded;
  register_screen(0, "start", [&]() -> Result<void> {
    loaded.push_back(0);
    return {};
  });
  register_screen(1, "workspace", [&]() -> Result<void> {
    loaded.push_back(1);
    return {};
  });
  register_screen(2, "broken", []() -> Result<void> { return make_error(ErrorKind::parse, "bad screen file"); });
  EXPECT_EQ(screen_name(1), "workspace");

  // An unregistered id is refused at the request, leaving nothing pending.
  auto unknown = load_screen(7);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ErrorKind::not_found);
  EXPECT_FALSE(pending_screen());

  ASSERT_TRUE(load_screen(0));
  ASSERT_TRUE(load_screen(1));  // the last request wins
  EXPECT_TRUE(loaded.empty());  // nothing happens until the app performs it
  EXPECT_EQ(pending_screen(), 1);
  ASSERT_TRUE(perform_pending_screen());
  EXPECT_EQ(loaded, std::vector<int>{1});
  EXPECT_EQ(current_screen(), 1);
  EXPECT_FALSE(pending_screen());

  ASSERT_TRUE(load_screen(2));
  auto failed = perform_pending_screen();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "bad screen file");
  // A loader that fails leaves the previously loaded screen, 1, as the current one.
  EXPECT_EQ(current_screen(), 1);
  clear_screens();
}

TEST(ScreenCapture, HeadlessFailsAndABackendHookAnswers) {
  set_screen_capture_hook({});
  auto none = capture_screen();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::not_found);

  set_screen_capture_hook([]() -> Result<Image> { return Image(4, 2); });
  auto img = capture_screen();
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 4);
  EXPECT_EQ(img->height, 2);
  set_screen_capture_hook({});
}

}  // namespace
}  // namespace sv
