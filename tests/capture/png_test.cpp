// The capture wired to the backend's PNG writer, as the app does, and the packaged gallery
// pictures read back as the gallery shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "app/capture/Screenshot.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/packaged.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/gfx/png.h"
#include "engine/platform/capture.h"
#include "engine/platform/screen.h"
#include "engine/platform/share.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace fs = std::filesystem;

namespace sv::app {

namespace {

TEST(CapturePng, TwoCapturesLeaveOnePngOfTheSecondPictureAtScreenSize) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path folder = fs::path(SV_BINARY_DIR) / "test-data" / ("capture-png-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  sv::set_data_folder(folder);
  sv::set_share_command({});
  set_png_writer([](const std::string& path, const sv::Image& img) { return sv::write_png(path, img); });
  // Both sides stay below 256, so a pixel's x and y each fit in one colour byte.
  sv::set_screen_size(32, 20);
  sv::LogCapture quiet;

  sv::Scene scene;
  sv::FrameLoop loop(scene);
  for (const char* name : {"Canvas", "WaterMarkCanvas"}) {
    sv::Node& n = scene.create_node(name);
    sv::ui::add_rect(n);
    n.add_component<sv::ui::Canvas>();
  }
  auto& shot = scene.create_node("Share").add_component<Screenshot>();
  shot.fileName = "picture.png";
  std::uint8_t red = 0;
  // The hook holds red by reference, so each capture is painted with the value current when the
  // hook is called.
  sv::set_screen_capture_hook([&]() -> sv::Result<sv::Image> {
    sv::Image img(sv::screen_width(), sv::screen_height());
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        std::uint8_t* p = img.at(x, y);
        p[0] = red;
        // Storing the position in the pixel exposes a flipped or mirrored file: at (5, 7) an
        // upside-down picture would read 12 in blue, a mirrored one 26 in green.
        p[1] = static_cast<std::uint8_t>(x);
        p[2] = static_cast<std::uint8_t>(y);
        p[3] = 255;
      }
    return img;
  });

  red = 40;
  shot.OnClickScreenCaptureButton();
  // The first capture gets its 12 frames before red changes, or both pictures could come out with
  // 220.
  loop.run_frames(12, 1.0f / 60);
  red = 220;
  shot.OnClickScreenCaptureButton();
  loop.run_frames(12, 1.0f / 60);

  auto back = sv::read_png((folder / "picture.png").string());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->width, 32);
  EXPECT_EQ(back->height, 20);
  // 220 proves the second capture replaced the first; a leftover first picture would read 40.
  EXPECT_EQ(back->at(5, 7)[0], 220);
  EXPECT_EQ(back->at(5, 7)[1], 5);
  EXPECT_EQ(back->at(5, 7)[2], 7);
  int pngs = 0;
  for (auto& e : fs::directory_iterator(folder)) pngs += e.path().extension() == ".png";
  EXPECT_EQ(pngs, 1);

  // The hook refers to a local of this test and the settings are global, so they are reset before
  // the test ends.
  sv::set_screen_capture_hook({});
  set_png_writer({});
  sv::set_data_folder({});
  fs::remove_all(folder);
}

TEST(GalleryPictures, ThePackagedPicturesReadBack) {
  auto files = sv::resources_in_folder("gallery", {".png"});
  ASSERT_TRUE(files) << files.error().message;
  // Without a minimum count, an empty folder would pass because the loop would check nothing.
  ASSERT_GE(files->size(), 4u);
  for (const fs::path& f : *files) {
    SCOPED_TRACE(f.string());
    auto img = sv::read_png(f.string());
    ASSERT_TRUE(img) << img.error().message;
    EXPECT_EQ(img->width, 640);
    EXPECT_EQ(img->height, 360);
    EXPECT_EQ(img->at(0, 0)[3], 255);
  }
}

}  // namespace

}  // namespace sv::app
