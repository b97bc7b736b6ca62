// The pictures the app makes: the real `shadeview demo` binary's watermarked picture, the
// Screenshot component's file over two captures, and a golden image of the workspace with the
// built-in product sized on the back wall. Everything draws headless (EGL surfaceless; Mesa
// llvmpipe where there is no GPU) at the screen's size, and the renderer is deterministic, so
// a frame drawn in this process can stand for what the binary should have drawn.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/Screenshot.h"
#include "apps/shadeview-service/data_service.h"
#include "apps/shadeview/app.h"
#include "apps/shadeview/commands.h"
#include "apps/shadeview/script.h"
#include "engine/assets/data_folder.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/assets/packaged.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/gfx/gfx.h"
#include "engine/platform/capture.h"
#include "engine/platform/share.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "tests/e2e/workspace_fixture.h"
#include "app/workspace/ShareConfiguration.h"
#include "engine/assets/json_records.h"
#include "tests/support/temp_dir.h"

namespace sv::app {

namespace {

namespace fs = std::filesystem;

using sv::test::TempDir;

constexpr const char* kCanvas = "Canvas";
constexpr const char* kWatermark = "WaterMarkCanvas";
constexpr const char* kBadge = "WaterMarkCanvas/Badge";
constexpr const char* kMark = "WaterMarkCanvas/Badge/Mark";

// What rasterisers may differ in (edge coverage, rounding), and no more: llvmpipe draws these
// frames bit for bit alike, while the width slider a tenth further changes 0.47% of the
// workspace's pixels.
constexpr sv::ImageTolerance kTolerance{.channel_threshold = 8, .max_differing_fraction = 0.002};

// Main menu -> browser -> the group -> its second product, the built-in panel (the
// browser's buttons all carry the template's name).
constexpr const char* kPickBuiltIn = R"(
tap Canvas/MainMenu/CatalogueButton
tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie
expect-text Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[1] Korvadin panel
tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[1]
)";

// Whole pixels of a picture (rows top to bottom) inside a screen rectangle (origin
// bottom-left), shrunk by `inset` on every side so edge coverage does not count.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
  int count() const { return std::max(0, x1 - x0) * std::max(0, y1 - y0); }
};
PixelBox pixel_box(const sv::ui::Rect& r, int picture_height, int inset) {
  PixelBox b;
  b.x0 = static_cast<int>(std::ceil(r.x)) + inset;
  b.x1 = static_cast<int>(std::floor(r.x + r.width)) - inset;
  b.y0 = picture_height - static_cast<int>(std::floor(r.y + r.height)) + inset;
  b.y1 = picture_height - static_cast<int>(std::ceil(r.y)) - inset;
  return b;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};
Rgb rgb_of(const sv::Color& c) {
  auto q = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return {q(c.r), q(c.g), q(c.b)};
}
Rgb pixel(const sv::Image& img, int x, int y) {
  const std::uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2]};
}
int distance(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }
// The share of the box's pixels within `tolerance` of `colour`.
double fraction_near(const sv::Image& img, const PixelBox& box, Rgb colour, int tolerance) {
  int hits = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) hits += distance(pixel(img, x, y), colour) <= tolerance;
  return box.count() ? static_cast<double>(hits) / box.count() : 0;
}

// The app in-process with a headless backend that draws every frame, set up as the
// picture-making commands set it up.
class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty()) << "no temporary folder";
    data_ = tmp_.path() / "data";
    fs::create_directories(data_);
    sv::set_share_command({});  // the share sheet only leaves its record
  }

  void TearDown() override {
    runner_.reset();
    gfx_.reset();  // detaches from the app's loop, so before the app
    app_.reset();
    service_.reset();
    set_png_writer(nullptr);
  }

  void StartService() {
    sv::service::Options so;
    so.root = SV_BINARY_DIR "/service";
    so.tls_dir = tmp_.path() / "tls";
    service_ = std::make_unique<sv::service::DataService>(so);
    auto started = service_->start();
    ASSERT_TRUE(started) << started.error().message;
  }

  // With a service: through the start screen, which downloads the catalogue's models.
  // Without: the workspace opens at once on the catalogue's working copy (the built-in
  // product needs nothing from the service).
  void OpenWorkspace() {
    sv::AppOptions ao;
    ao.data = data_.string();
    if (service_) {
      ao.service = service_->base_url();
      ao.ca = service_->ca_file();
    } else {
      fs::copy_file(SV_CONTENT_DIR "/menu.json", data_ / "menu.json", fs::copy_options::overwrite_existing);
    }
    app_ = std::make_unique<sv::App>(ao);
    auto ready = app_->init();
    ASSERT_TRUE(ready) << ready.error().message;

    auto gfx = sv::test::draw_every_frame(*app_);
    ASSERT_TRUE(gfx) << gfx.error().message;
    gfx_ = std::move(*gfx);
    set_png_writer([](const std::string& path, const sv::Image& image) { return sv::write_png(path, image); });

    if (service_) {
      auto opened = sv::run_start_screen(*app_, false);
      ASSERT_TRUE(opened) << opened.error().message;
    } else {
      auto opened = app_->open_screen(1);
      ASSERT_TRUE(opened) << opened.error().message;
    }
    ASSERT_EQ(app_->screen(), 1);
    runner_ = std::make_unique<sv::ScriptRunner>(*app_, out_);
  }

  void Run(std::string_view script) { ASSERT_EQ(runner_->run_text(script, "pictures"), 0) << out_.str(); }

  sv::Node* Find(const char* path) const { return app_->scene().find(path); }
  sv::ui::Rect ScreenRect(const char* path) const {
    sv::Node* n = Find(path);
    auto* rt = n ? n->get_component<sv::ui::RectTransform>() : nullptr;
    EXPECT_NE(rt, nullptr) << "no rectangle at " << path;
    return rt ? rt->screen_rect() : sv::ui::Rect{};
  }
  Rgb ColourOf(const char* path) const {
    sv::Node* n = Find(path);
    auto* g = n ? n->get_component<sv::ui::Graphic>() : nullptr;
    EXPECT_NE(g, nullptr) << "no graphic at " << path;
    return g ? rgb_of(g->color) : Rgb{};
  }
  sv::ui::Canvas* Layer(const char* name) const { return sv::ui::find_canvas(app_->scene(), name); }

  // One more frame with the two layers shown as asked, read back; the layers are then
  // as they were.
  sv::Image Frame(bool interface = true, bool watermark = false) {
    sv::ui::Canvas* ui = Layer(kCanvas);
    sv::ui::Canvas* mark = Layer(kWatermark);
    EXPECT_TRUE(ui && mark) << "the screen lacks a layer";
    if (!ui || !mark) return {};
    const bool ui_was = ui->visible(), mark_was = mark->visible();
    ui->set_visible(interface);
    mark->set_visible(watermark);
    app_->frame(1.0f / 60);
    auto img = sv::capture_screen();
    ui->set_visible(ui_was);
    mark->set_visible(mark_was);
    EXPECT_TRUE(img) << img.error().message;
    return img ? *img : sv::Image{};
  }

  TempDir tmp_;
  fs::path data_;
  std::unique_ptr<sv::service::DataService> service_;
  std::unique_ptr<sv::App> app_;
  std::unique_ptr<sv::GfxBackend> gfx_;
  std::ostringstream out_;
  std::unique_ptr<sv::ScriptRunner> runner_;
};

// The binary's picture is the tour's last view with the watermark and without the
// interface. The same tour runs here, so the badge, the interface and the view behind both
// can be told apart pixel by pixel.
TEST_F(Pictures, TheDemoCommandSavesTheWatermarkedViewWithoutTheInterface) {
  const fs::path out = tmp_.path() / "demo.png";
  // Its share sheet only leaves the record here, too.
  const std::string command = std::string("env -u SV_SHARE_COMMAND '") + SV_SHADEVIEW_BIN + "' demo --headless --data '" +
                              (tmp_.path() / "demo-data").string() + "' --out '" + out.string() + "' --no-catalogue 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  ASSERT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("Saved picture: " + fs::absolute(out).string() + "\n"), std::string::npos) << output;
  ASSERT_TRUE(fs::exists(out)) << output;
  auto read = sv::read_png(out.string());
  ASSERT_TRUE(read) << read.error().message;
  const sv::Image& demo = *read;

  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  auto tour = sv::read_packaged_text("scripts/tour.txt");
  ASSERT_TRUE(tour) << tour.error().message;
  ASSERT_NO_FATAL_FAILURE(Run(*tour));
  ASSERT_EQ(demo.width, app_->options().width);
  ASSERT_EQ(demo.height, app_->options().height);
  const sv::Image shown = Frame(true, false);
  const sv::Image marked = Frame(false, true);
  const sv::Image bare = Frame(false, false);
  const int h = demo.height;

  // The badge: its opaque mark in its own colour, and its translucent white over the view
  // (a strip along the top, above the mark and the label).
  const Rgb mark_colour = ColourOf(kMark);
  EXPECT_GE(fraction_near(demo, pixel_box(ScreenRect(kMark), h, 2), mark_colour, 8), 0.99);
  EXPECT_LT(fraction_near(bare, pixel_box(ScreenRect(kMark), h, 2), mark_colour, 8), 0.01) << "the view is orange";
  sv::Node* badge_node = Find(kBadge);
  ASSERT_NE(badge_node, nullptr);
  const sv::Color tint = badge_node->get_component<sv::ui::Image>()->color;
  PixelBox strip = pixel_box(ScreenRect(kBadge), h, 2);
  strip.y1 = strip.y0 + 8;
  int blended = 0;
  for (int y = strip.y0; y < strip.y1; ++y)
    for (int x = strip.x0; x < strip.x1; ++x) {
      const Rgb under = pixel(bare, x, y);
      auto over = [&](float c, int u) { return static_cast<int>(std::lround(c * 255 * tint.a + u * (1 - tint.a))); };
      blended += distance(pixel(demo, x, y), {over(tint.r, under.r), over(tint.g, under.g), over(tint.b, under.b)}) <= 8;
    }
  EXPECT_GE(blended, strip.count() * 99 / 100) << "of " << strip.count() << " badge pixels";

  // The interface: wherever it shows anything (outside the badge), the picture has the view
  // behind it instead.
  const PixelBox badge = pixel_box(ScreenRect(kBadge), h, -2);
  int covered = 0, leaked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < demo.width; ++x) {
      if (x >= badge.x0 && x < badge.x1 && y >= badge.y0 && y < badge.y1) continue;
      if (distance(pixel(shown, x, y), pixel(bare, x, y)) <= 8) continue;
      ++covered;
      leaked += distance(pixel(demo, x, y), pixel(bare, x, y)) > 8;
    }
  EXPECT_GT(covered, demo.width * h / 20) << "the tour's last view shows hardly any interface";
  EXPECT_LE(leaked, covered / 200) << "of " << covered << " interface pixels";

  // And the whole picture is that view, with the downloaded product where the tour left it.
  const sv::ImageDiff d = sv::compare_images(demo, marked, kTolerance.channel_threshold);
  EXPECT_TRUE(d.within(kTolerance)) << d.describe();
}

TEST_F(Pictures, TwoCapturesLeaveOneFileHoldingTheSecondPicture) {
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  ASSERT_NO_FATAL_FAILURE(Run(std::string(kPickBuiltIn) + "look 0 1.4 2.5\nwait 3\n"));
  Screenshot* shot = app_->scene().find_object_of_type<Screenshot>();
  ASSERT_NE(shot, nullptr);
  ASSERT_FALSE(shot->fileName.empty());
  const fs::path file = data_ / shot->fileName;
  const fs::path record = fs::path(file.string() + ".share.json");

  // A press, then frames until the share sheet was asked: the capture's last step.
  auto capture = [&]() -> sv::Image {
    std::error_code ec;
    fs::remove(record, ec);
    shot->OnClickScreenCaptureButton();
    for (int i = 0; i < 60 && !fs::exists(record); ++i) app_->frame(1.0f / 60);
    EXPECT_TRUE(fs::exists(record)) << "the capture never finished";
    EXPECT_TRUE(Layer(kCanvas)->visible());
    EXPECT_FALSE(Layer(kWatermark)->visible());
    auto img = sv::read_png(file.string());
    EXPECT_TRUE(img) << img.error().message;
    return img ? *img : sv::Image{};
  };

  const sv::Image first = capture();
  const sv::Image first_view = Frame(false, true);
  // The camera turns to the left wall; the product, still being placed, follows it there.
  ASSERT_NO_FATAL_FAILURE(Run("look -3 1.4 0.5\nwait 1"));
  const sv::Image second = capture();
  const sv::Image second_view = Frame(false, true);

  const sv::ImageDiff apart = sv::compare_images(second_view, first_view);
  ASSERT_GT(apart.differing_fraction, 0.2) << "the two views hardly differ: " << apart.describe();
  const sv::ImageDiff d1 = sv::compare_images(first, first_view, kTolerance.channel_threshold);
  EXPECT_TRUE(d1.within(kTolerance)) << "first capture: " << d1.describe();
  const sv::ImageDiff d2 = sv::compare_images(second, second_view, kTolerance.channel_threshold);
  EXPECT_TRUE(d2.within(kTolerance)) << "the file after the second capture: " << d2.describe();

  // One picture in the data folder (and what it shows), nothing half-written beside it.
  std::vector<std::string> pictures;
  for (const auto& e : fs::recursive_directory_iterator(data_)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name != "menu.json" && name != "settings.json" &&
        name != sv::DataFolderLock::kLockFile && e.path() != record &&
        e.path() != fs::path(ConfigurationPath(file.string())))
      pictures.push_back(fs::relative(e.path(), data_).string());
  }
  EXPECT_EQ(pictures, std::vector<std::string>{shot->fileName});
}

// The script's `capture` goes through the share panel's button; when the Screenshot cannot
// write its file, the older picture still lying there must not pass for the new one.
TEST_F(Pictures, AFailedCaptureFailsTheScriptWithItsReasonAndCopiesNoOlderPicture) {
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  ASSERT_NO_FATAL_FAILURE(Run(std::string(kPickBuiltIn) + "look 0 1.4 2.5\nwait 1\n"));
  Screenshot* shot = app_->scene().find_object_of_type<Screenshot>();
  ASSERT_NE(shot, nullptr);
  const fs::path stale = data_ / shot->fileName;
  sv::test::write_text(stale, "an older picture");
  sv::install_capture(*app_, *runner_);
  set_png_writer([](const std::string&, const sv::Image&) -> sv::Result<void> {
    return sv::make_error(sv::ErrorKind::io, "no space left on the device");
  });

  const fs::path out = tmp_.path() / "captured.png";
  auto captured = runner_->run_line("capture " + out.string());
  ASSERT_FALSE(captured) << "a failed capture reported success";
  EXPECT_NE(captured.error().message.find("no space left on the device"), std::string::npos)
      << captured.error().message;
  EXPECT_FALSE(fs::exists(out));

  // And with the writer back, the same command captures.
  set_png_writer([](const std::string& path, const sv::Image& image) { return sv::write_png(path, image); });
  auto again = runner_->run_line("capture " + out.string());
  ASSERT_TRUE(again) << again.error().message;
  auto picture = sv::read_png(out.string());
  ASSERT_TRUE(picture) << picture.error().message;
  EXPECT_EQ(picture->width, app_->options().width);
}

// A capture hides the interface while it reads the screen; the script's next tap must reach
// the interface again, not fall through to the view behind it.
TEST_F(Pictures, ATapRightAfterACaptureReachesTheInterface) {
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  ASSERT_NO_FATAL_FAILURE(Run(std::string(kPickBuiltIn) + "look 0 1.4 2.5\nwait 1\n"));
  sv::install_capture(*app_, *runner_);
  const fs::path out = tmp_.path() / "captured.png";
  ASSERT_NO_FATAL_FAILURE(Run("capture " + out.string() + "\ntap Canvas/ARMenu/ModePanel/SizeToggle\n"));
  ASSERT_TRUE(Layer(kCanvas)->visible());
  const sv::Node* sizes = Find("Canvas/ARMenu/SizePanel");
  ASSERT_NE(sizes, nullptr);
  EXPECT_TRUE(sizes->active_in_hierarchy()) << "the tap after the capture did nothing";
}

// A press the widget would not get fails the script, naming the widget and what stops it.
TEST_F(Pictures, APressOnAHiddenOrCoveredWidgetFailsNamingItAndWhy) {
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  ASSERT_NO_FATAL_FAILURE(Run(std::string(kPickBuiltIn) + "look 0 1.4 2.5\nwait 1\n"));
  constexpr const char* kToggle = "Canvas/ARMenu/ModePanel/SizeToggle";
  sv::Node* toggle = Find(kToggle);
  ASSERT_NE(toggle, nullptr);
  sv::Node* panel = toggle->parent();
  // A full-screen pane over the whole interface, last child of the layer: on top of it.
  sv::Node& pane = app_->scene().create_node("Pane", Find(kCanvas));
  auto& rect = sv::ui::add_rect(pane);
  rect.anchor_min = sv::Vec2(0);
  rect.anchor_max = sv::Vec2(1);
  rect.size_delta = sv::Vec2(0);
  pane.add_component<sv::ui::Image>();
  pane.set_active(false);
  struct Case {
    const char* what;
    std::string command;
    std::function<void(bool)> set;  // true: make it so; false: undo
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"an inactive panel", std::string("tap ") + kToggle, [&](bool on) { panel->set_active(!on); },
       std::string(kToggle) + " is hidden: " + panel->path() + " is inactive"},
      {"the layer hidden", std::string("tap ") + kToggle,
       [&](bool on) { Layer(kCanvas)->set_visible(!on); }, std::string(kToggle) + " is hidden: its layer Canvas is not shown"},
      {"a pane over it", std::string("tap ") + kToggle, [&](bool on) { pane.set_active(on); },
       std::string(kToggle) + " is covered at "},
      {"a pane over a slider", "slide Canvas/ARMenu/SizePanel/WidthSlider 0.5",
       [&](bool on) {
         Find("Canvas/ARMenu/SizePanel")->set_active(true);
         pane.set_active(on);
       },
       " by Canvas/Pane"},
      // Typing needs a field being edited, and keys are the ones a keyboard gives.
      {"typing with no field", "type 47.5", [](bool) {}, "type: no text field is being edited (tap one first)"},
      {"an unknown key", "key home", [](bool) {}, "key: expected enter, backspace, escape, tab or back, not home"},
  };
  for (const Case& c : cases) {
    c.set(true);
    auto r = runner_->run_line(c.command);
    c.set(false);
    ASSERT_FALSE(r) << c.what << ": the command passed";
    EXPECT_NE(r.error().message.find(c.expected), std::string::npos) << c.what << ": " << r.error().message;
  }
  // With nothing in the way, the same tap works.
  auto r = runner_->run_line(std::string("tap ") + kToggle);
  EXPECT_TRUE(r) << r.error().message;
}

// The workspace's look: the built-in product on the back wall in the size mode, the
// panel showing its size. SV_UPDATE_GOLDEN=1 writes the golden from this frame instead.
TEST_F(Pictures, TheSizedBuiltInProductOnTheBackWallMatchesTheGolden) {
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  ASSERT_NO_FATAL_FAILURE(Run(std::string(kPickBuiltIn) + R"(
look 0 1.4 2.5
wait 3
tap Canvas/ARMenu/ModePanel/SizeToggle
slide Canvas/ARMenu/SizePanel/WidthSlider 0.5
expect-text Canvas/ARMenu/SizePanel/SizeText 150 x 50\ncm
wait 1
)"));
  app_->frame(1.0f / 60);
  auto frame = sv::capture_screen();
  ASSERT_TRUE(frame) << frame.error().message;
  const char* update = std::getenv("SV_UPDATE_GOLDEN");
  auto r = sv::check_golden(*frame, SV_SOURCE_DIR "/tests/e2e/golden/workspace.png", kTolerance,
                            SV_BINARY_DIR "/tests/e2e/picture-failures", update && std::string(update) == "1");
  EXPECT_TRUE(r) << r.error().message;
}


// The browser's buttons all carry the template's name: the path of the one whose caption
// reads `caption` at the level shown now.
std::string ButtonFor(const sv::Scene& scene, const std::string& caption) {
  constexpr const char* kButtons = "Canvas/CategoriesMenu/Viewport/CategoriesParent";
  sv::Node* grid = scene.find(kButtons);
  if (!grid) return {};
  int same = 0;
  for (std::size_t i = 0; i < grid->child_count(); ++i) {
    sv::Node* b = grid->child(i);
    if (b->name() != "Categorie") continue;
    auto* t = b->get_component_in_children<sv::ui::Text>(true);
    if (t && t->text == caption) return std::string(kButtons) + "/Categorie[" + std::to_string(same) + "]";
    ++same;
  }
  return {};
}

// A shared record beside the picture, read back.
struct SharedRecord {
  std::string file, subject, text;
  static constexpr auto record_fields() {
    return std::tuple{sv::field("file", &SharedRecord::file), sv::field("subject", &SharedRecord::subject),
                      sv::field("text", &SharedRecord::text)};
  }
};

// What the customer is sent is what the workspace shows: the size label's numbers, the
// swatches picked, the fabric; the next product starts without the last one's picks.
TEST_F(Pictures, TheSharedConfigurationIsWhatTheWorkspaceShows) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  sv::install_capture(*app_, *runner_);
  Screenshot* shot = app_->scene().find_object_of_type<Screenshot>();
  ASSERT_NE(shot, nullptr);
  const fs::path picture = data_ / shot->fileName;
  const fs::path config = ConfigurationPath(picture.string());
  const fs::path shared = fs::path(picture.string() + ".share.json");

  auto capture = [&] {
    std::error_code ec;
    fs::remove(shared, ec);
    Run("capture " + (tmp_.path() / "copy.png").string() + "\n");
    for (int i = 0; i < 60 && !fs::exists(shared); ++i) app_->frame(1.0f / 60);
    ASSERT_TRUE(fs::exists(shared)) << "nothing was shared";
  };
  auto label = [&] {
    sv::Node* n = Find("Canvas/ARMenu/SizePanel/SizeText");
    auto* t = n ? n->get_component_in_children<sv::ui::Text>(true) : nullptr;
    return t ? t->text : std::string();
  };

  Run("tap Canvas/MainMenu/CatalogueButton\nwait 0.3\n");
  const std::string blinds = ButtonFor(app_->scene(), "Blinds");
  ASSERT_FALSE(blinds.empty());
  Run("tap " + blinds + "\nwait 0.3\n");
  const std::string framed = ButtonFor(app_->scene(), "Framed blind");
  ASSERT_FALSE(framed.empty());
  ASSERT_NO_FATAL_FAILURE(Run("tap " + framed + R"(
move 0 1.5 -1.5
look 0 0.9 2.5
wait 3
tap Canvas/ARMenu/ModePanel/SizeToggle
wait 0.3
slide Canvas/ARMenu/SizePanel/WidthSlider/Slider 0.6
slide Canvas/ARMenu/SizePanel/HeightSlider/Slider 0.4
wait 0.3
tap Canvas/ARMenu/ModePanel/ColorToggle
wait 0.5
tap Canvas/ARMenu/ColorMenu/FrameColorButton
wait 0.3
tap Canvas/ARMenu/ColorSheets/RalPopup/Viewport/Rows/Row7/RAL7016
wait 0.3
tap Canvas/ARMenu/ColorMenu/TextureMenuButton
wait 0.3
tap Canvas/ARMenu/ColorSheets/TexturePopup/AllTextures/Viewport/Collections/Stripes/Stripe_BlueWhite
wait 0.3
tap Canvas/ARMenu/ModePanel/FinishButton
wait 0.3
)"));
  ASSERT_NO_FATAL_FAILURE(capture());
  // 100..200 cm at 0.6 and 120..200 cm at 0.4, as the label reads them.
  EXPECT_EQ(label(), "160 x 152\ncm");
  auto record = sv::read_json_file<PictureConfiguration>(config);
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(record->product, "Framed blind");
  EXPECT_EQ(record->widthCm, 160);
  EXPECT_EQ(record->heightCm, 152);
  EXPECT_EQ(record->frameColor, "RAL7016");
  EXPECT_EQ(record->innerColor, "");
  EXPECT_EQ(record->fabric, "Stripe_BlueWhite");
  EXPECT_FALSE(record->projectionCm.has_value()) << "a blind has no arms";
  EXPECT_FALSE(record->angleStep.has_value());
  auto sent = sv::read_json_file<SharedRecord>(shared);
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->text, shot->text +
                            "\n\nProduct: Framed blind\nSize: 160 x 152 cm\nFrame colour: RAL7016\n"
                            "Fabric: Stripe_BlueWhite\n");

  // Another product: its model wears its own colours, so nothing picked is handed over.
  ASSERT_NO_FATAL_FAILURE(Run(R"(
tap Canvas/ARMenu/TopBar/BackButton
wait 0.5
)"));
  const std::string zebra = ButtonFor(app_->scene(), "Zebra blind");
  ASSERT_FALSE(zebra.empty());
  ASSERT_NO_FATAL_FAILURE(Run("tap " + zebra + "\nlook 0 1.4 2.5\nwait 3\n"));
  ASSERT_NO_FATAL_FAILURE(capture());
  record = sv::read_json_file<PictureConfiguration>(config);
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(record->product, "Zebra blind");
  long w = 0, h = 0;
  ASSERT_TRUE(ParseSizeLabel(label(), w, h)) << label();
  EXPECT_EQ(record->widthCm, w);
  EXPECT_EQ(record->heightCm, h);
  EXPECT_EQ(record->frameColor, "");
  EXPECT_EQ(record->fabric, "");
}

TEST(SizeLabels, TheFirstTwoWholeNumbersAreWidthAndHeight) {
  struct Case {
    const char* label;
    bool ok;
    long w, h;
  } cases[] = {{"160 x 130\ncm", true, 160, 130}, {"40 x 1200 cm", true, 40, 1200}, {"x 7 y 8 z 9", true, 7, 8},
               {"160 cm", false, 0, 0},          {"", false, 0, 0}};
  for (const Case& c : cases) {
    long w = 0, h = 0;
    EXPECT_EQ(ParseSizeLabel(c.label, w, h), c.ok) << c.label;
    if (c.ok) EXPECT_EQ(std::pair(w, h), std::pair(c.w, c.h)) << c.label;
  }
}

}  // namespace

}  // namespace sv::app
