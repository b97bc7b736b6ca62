// The watermarked screenshot: which layers the captured frame and the drawn frames show,
// the file it leaves, the share record, and captures that cannot write their file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/capture/Screenshot.h"
#include "app/capture/register.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/files.h"
#include "engine/assets/json.h"
#include "engine/core/log.h"
#include "engine/core/node_file.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/platform/capture.h"
#include "engine/platform/screen.h"
#include "engine/platform/share.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace fs = std::filesystem;

namespace sv::app {

namespace {

// The drawing backend is not under test: pictures are stored as "w h\n" + RGBA bytes.
sv::Result<void> raw_writer(const std::string& path, const sv::Image& img) {
  // The header is text and the pixels are raw bytes, so an 8 by 6 picture starts with "8 6" and a
  // newline; read_raw takes this layout apart again.
  std::string bytes = std::to_string(img.width) + " " + std::to_string(img.height) + "\n";
  bytes.append(img.pixels.begin(), img.pixels.end());
  return sv::write_file_atomic(path, bytes);
}

// A missing file, an unreadable header or a wrong number of pixel bytes gives a default Image, so
// a broken picture shows up as a failed size check in the test.
sv::Image read_raw(const fs::path& path) {
  auto text = sv::read_file_text(path);
  if (!text) return {};
  // The first newline ends the header. Later bytes of the same value are pixels: the fixture's
  // default paint of 10 is itself the newline code.
  std::size_t nl = text->find('\n');
  int w = 0, h = 0;
  if (nl == std::string::npos || std::sscanf(text->c_str(), "%d %d", &w, &h) != 2) return {};
  sv::Image img(w, h);
  // Must come before the copy, which trusts the header's size: with more bytes than the header
  // promises, it would write past the end of img.pixels.
  if (text->size() - nl - 1 != img.pixels.size()) return {};
  std::copy(text->begin() + static_cast<long>(nl) + 1, text->end(), img.pixels.begin());
  return img;
}

struct Seen {
  bool interface_shown, watermark_shown;
  bool operator==(const Seen&) const = default;
};

// A workspace screen with its two layers and the capture button's Screenshot, a frame loop
// whose "drawing" notes what each frame shows, and a capture backend that paints the
// screen one colour and notes what the captured frame showed.
struct Capture : ::testing::Test {
  // The loop is built on the scene, so the scene is declared first and outlives it.
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  sv::ui::Canvas* ui = nullptr;
  sv::ui::Canvas* mark = nullptr;
  Screenshot* shot = nullptr;
  fs::path folder;
  std::vector<Seen> drawn, captured;
  std::uint8_t paint = 10;
  sv::LogCapture quiet;  // each capture logs the data folder

  Capture() {
    // Process id and test name together keep tests that run side by side in separate processes out
    // of each other's folder.
    folder = fs::path(SV_BINARY_DIR) / "test-data" /
             ("capture-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    sv::set_data_folder(folder);
    sv::set_share_command({});
    set_png_writer(raw_writer);
    // Unequal sides let a test tell a turned screen, or swapped width and height, from the right
    // size.
    sv::set_screen_size(8, 6);

    // The resting state is interface shown, watermark hidden; the tests expect it back as {true,
    // false} after a capture, whether it succeeded or failed.
    ui = &add_layer("Canvas", true);
    mark = &add_layer("WaterMarkCanvas", false);
    sv::Node& button = scene.create_node("Capture", &ui->node());
    sv::ui::add_rect(button);
    shot = &button.add_component<Screenshot>();
    shot->fileName = "shot.png";
    shot->subject = "My shade";
    shot->text = "Look at this";

    loop.set_drawer([this] { drawn.push_back(now()); });
    // The screen size is read when the hook runs, not when it is installed, so a resize between
    // the press and the read reaches the picture.
    sv::set_screen_capture_hook([this]() -> sv::Result<sv::Image> {
      captured.push_back(now());
      sv::Image img(sv::screen_width(), sv::screen_height());
      std::fill(img.pixels.begin(), img.pixels.end(), paint);
      return img;
    });
  }
  // The hook holds a pointer to this fixture and is stored outside it, so it has to go before the
  // members do. The writer and data folder are global too and would leak into the next test.
  ~Capture() override {
    sv::set_screen_capture_hook({});
    set_png_writer({});
    sv::set_data_folder({});
    fs::remove_all(folder);
  }

  sv::ui::Canvas& add_layer(const char* name, bool shown) {
    sv::Node& n = scene.create_node(name);
    sv::ui::add_rect(n);
    auto& c = n.add_component<sv::ui::Canvas>();
    c.set_visible(shown);
    return c;
  }
  Seen now() const { return {ui->visible(), mark->visible()}; }
  fs::path picture() const { return folder / "shot.png"; }
  fs::path record() const { return folder / "shot.png.share.json"; }
  // Twelve frames cover a whole capture: seven drawn with the interface hidden, then five with it
  // back, which leaves time for the share record.
  void capture() {
    shot->OnClickScreenCaptureButton();
    loop.run_frames(12, 1.0f / 60);
  }
};

TEST_F(Capture, TheCapturedFrameShowsTheWatermarkAndNotTheInterface) {
  capture();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0], (Seen{false, true}));
  // The user sees the watermark for seven drawn frames in a row, then the interface again.
  auto first = std::find(drawn.begin(), drawn.end(), Seen{false, true});
  // Stops the test here if no frame matched, since the range check below reads seven entries from
  // this position.
  ASSERT_NE(first, drawn.end());
  EXPECT_EQ(first - drawn.begin(), 0) << "pressed between frames: hidden in the next one";
  // A total of seven, together with the check that the seven entries from the first match are all
  // hidden, rules out both a gap and a second hidden stretch.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Seen{false, true}), 7);
  EXPECT_TRUE(std::all_of(first, first + 7, [](const Seen& s) { return s == Seen{false, true}; }));
  EXPECT_EQ(drawn.back(), (Seen{true, false}));
  EXPECT_EQ(now(), (Seen{true, false}));
  EXPECT_TRUE(ui->node().active_self() && mark->node().active_self()) << "layers hide by drawing, not by deactivation";
}

TEST_F(Capture, SharesThePictureOnceTheInterfaceIsBack) {
  // Replaces the fixture's drawer with one that also looks for the record at each drawn frame, so
  // a record written too early is noticed even though the final state would look right.
  bool shared_while_hidden = false;
  loop.set_drawer([&] {
    drawn.push_back(now());
    if (fs::exists(record()) && !ui->visible()) shared_while_hidden = true;
  });
  capture();
  EXPECT_FALSE(shared_while_hidden);
  auto j = sv::parse_json(sv::read_file_text(record()).value(), "record");
  ASSERT_TRUE(j) << j.error().message;
  EXPECT_EQ((*j)["file"], picture().string());
  EXPECT_EQ((*j)["subject"], "My shade");
  EXPECT_EQ((*j)["text"], "Look at this");
}

TEST_F(Capture, TwoCapturesLeaveOneFileHoldingTheSecondPicture) {
  paint = 50;
  capture();
  paint = 200;
  capture();
  // Directory order is unspecified, hence the sort. The exact list also shows that no temporary or
  // numbered extra file stays behind.
  std::vector<std::string> files;
  for (auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"shot.png", "shot.png.share.json"}));
  sv::Image back = read_raw(picture());
  // Needed before the pixel check, because all_of is true for an empty range and an unreadable
  // picture would pass.
  ASSERT_EQ(back.width, 8);
  EXPECT_TRUE(std::all_of(back.pixels.begin(), back.pixels.end(), [](std::uint8_t b) { return b == 200; }));
}

TEST_F(Capture, ThePictureHasTheScreenSizeAtTheMomentOfCapture) {
  shot->OnClickScreenCaptureButton();
  loop.frame(1.0f / 60);      // hidden; read at the end of the next frame
  ASSERT_TRUE(captured.empty());
  sv::set_screen_size(6, 8);  // the device turned
  loop.run_frames(10, 1.0f / 60);
  sv::Image back = read_raw(picture());
  EXPECT_EQ(back.width, 6);
  EXPECT_EQ(back.height, 8);
  // The fixture's destructor does not reset the screen size, so the test puts it back itself.
  sv::set_screen_size(8, 6);
}

TEST(ScreenImage, CutsTheScreenRectangleFromTheBottomLeftOfALargerFrame) {
  sv::Image drawn(4, 3);  // pixel (x, row) holds x + 10 * row, rows top to bottom
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 4; ++x) drawn.at(x, r)[0] = static_cast<std::uint8_t>(x + 10 * r);
  // Keeps columns 0 and 1 of the bottom rows 1 and 2: cut (0, 0) is x 0, row 1, value 10, and cut
  // (1, 1) is x 1, row 2, value 21.
  sv::Image cut = Screenshot::ScreenImage(drawn, 2, 2);
  ASSERT_EQ(cut.width, 2);
  ASSERT_EQ(cut.height, 2);
  EXPECT_EQ(cut.at(0, 0)[0], 10);  // the screen's top-left is the frame's row 1
  EXPECT_EQ(cut.at(1, 1)[0], 21);
  sv::Image grown = Screenshot::ScreenImage(drawn, 5, 4);  // a smaller frame: the rest stays clear
  // Growing also aligns bottom left: the frame's row 2 lands in row 3, so (3, 3) holds 3 + 20 =
  // 23, while the new top row and right column stay 0.
  EXPECT_EQ(grown.at(3, 3)[0], 23);
  EXPECT_EQ(grown.at(0, 0)[0], 0);
  EXPECT_EQ(grown.at(4, 3)[0], 0);
}

struct FailCase {
  const char* what;
  std::function<void(Capture&)> arrange;
  const char* reason;  // part of the logged line
};

TEST_F(Capture, ACaptureThatCannotWriteItsFileLogsWhyAndShowsTheInterfaceAgain) {
  const FailCase cases[] = {
      {"a file name leaving the data folder", [](Capture& c) { c.shot->fileName = "../shot.png"; }, ".."},
      {"the data folder is a file",
       [](Capture& c) {
         // Puts a plain file where the data folder should be. The parent has to exist first, or
         // the stream could not create that file.
         fs::create_directories(c.folder.parent_path());
         std::ofstream(c.folder) << "not a folder";
       },
       "test-data/capture-"},
      {"the writer fails",
       [](Capture&) {
         set_png_writer([](const std::string& p, const sv::Image&) -> sv::Result<void> {
           return sv::make_error(sv::ErrorKind::io, "disk full writing " + p);
         });
       },
       "disk full"},
      {"no writer installed", [](Capture&) { set_png_writer({}); }, "no PNG writer"},
      {"no drawing backend", [](Capture&) { sv::set_screen_capture_hook({}); }, "no drawing backend"},
  };
  // Each pass restores the folder, file name and writer before arranging its fault, but not the
  // capture hook. The case that clears the hook therefore stands last; one added after it would
  // run without a backend.
  for (const FailCase& fc : cases) {
    SCOPED_TRACE(fc.what);
    fs::remove_all(folder);
    shot->fileName = "shot.png";
    set_png_writer(raw_writer);
    fc.arrange(*this);
    sv::LogCapture log;
    capture();
    EXPECT_TRUE(log.contains("Screenshot could not be saved: ")) << log.text();
    EXPECT_TRUE(log.contains(fc.reason)) << log.text();
    EXPECT_EQ(now(), (Seen{true, false}));
    EXPECT_FALSE(fs::exists(record())) << "nothing to share";
    // From the data folder, "../shot.png" would resolve to exactly this path.
    EXPECT_FALSE(fs::exists(folder.parent_path() / "shot.png")) << "nothing written outside the data folder";
    fs::remove_all(folder);
  }
}

TEST_F(Capture, AFailedCaptureDoesNotShareTheOlderPicture) {
  capture();
  // The first picture stays on disk while its record goes, so a record found at the end could come
  // from nothing but the failed second capture.
  fs::remove(record());
  set_png_writer([](const std::string&, const sv::Image&) -> sv::Result<void> {
    return sv::make_error(sv::ErrorKind::io, "disk full");
  });
  capture();
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(Capture, DeactivatedMidwayItShowsTheInterfaceAgain) {
  shot->OnClickScreenCaptureButton();
  loop.run_frames(3, 1.0f / 60);
  ASSERT_EQ(now(), (Seen{false, true}));
  shot->node().set_active(false);
  // Checked before another frame runs: deactivation itself has to restore the layers, since the
  // capture can't be relied on to continue.
  EXPECT_EQ(now(), (Seen{true, false}));
  loop.run_frames(10, 1.0f / 60);
  EXPECT_EQ(now(), (Seen{true, false}));
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(Capture, OverlappingCapturesKeepTheInterfaceHiddenUntilBothHaveRead) {
  // The second one reads its frame just after the first would have shown the interface.
  shot->OnClickScreenCaptureButton();
  // The first capture alone hides frames 1 to 7. Pressed after frame 6, the second hides from
  // frame 7 and reads in frame 8, the very frame in which the first would have brought the
  // interface back.
  loop.run_frames(6, 1.0f / 60);
  shot->OnClickScreenCaptureButton();
  loop.run_frames(12, 1.0f / 60);
  ASSERT_EQ(captured.size(), 2u);
  EXPECT_EQ(captured[1], (Seen{false, true}));
  EXPECT_EQ(now(), (Seen{true, false}));
}

TEST(CaptureScreenFile, ReadsTheAuthoredFieldsAndBindsTheButton) {
  // Registration comes before loading, because the description names its components by type
  // string.
  register_capture_types();
  sv::Scene scene;
  sv::FrameLoop loop(scene);
  auto nodes = sv::load_nodes(scene, R"({"name": "Share", "components": [
      {"type": "ScreenshotUI"},
      {"type": "Screenshot", "fields": {"fileName": "pic.png", "subject": "S", "text": "T"}}]})");
  ASSERT_TRUE(nodes) << nodes.error().message;
  auto* s = (*nodes)[0]->get_component<Screenshot>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->fileName, "pic.png");
  EXPECT_EQ(s->subject, "S");
  EXPECT_EQ(s->text, "T");
  EXPECT_NE((*nodes)[0]->get_component<ScreenshotUI>(), nullptr);
  ASSERT_NE(s->type_info(), nullptr);
  // The handler is looked up by its name as text, so renaming the method without its registration
  // would break here rather than at compile time.
  EXPECT_NE(s->type_info()->handler("OnClickScreenCaptureButton"), nullptr);
}

}  // namespace

}  // namespace sv::app
