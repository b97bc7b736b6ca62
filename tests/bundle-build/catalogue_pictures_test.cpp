#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "apps/shadeview/app.h"
#include "engine/assets/bundle.h"
#include "engine/assets/files.h"
#include "engine/assets/packaged.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/gfx/backend.h"
#include "engine/gfx/png.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitives.h"
#include "engine/render/register.h"
#include "engine/render/renderer.h"
#include "tools/catalogue-pictures/pictures.h"

namespace fs = std::filesystem;
using sv::pictures::PictureJob;

namespace {

bool near_background(const std::uint8_t* p) {
  // The light grey the pictures are drawn on (0.91, 0.92, 0.93).
  return std::abs(p[0] - 232) <= 3 && std::abs(p[1] - 235) <= 3 && std::abs(p[2] - 237) <= 3;
}

struct Coverage {
  double fraction = 0;       // of the picture that is not background
  bool touches_edge = false;  // some model pixel on the outermost rows or columns
};

Coverage coverage(const sv::Image& img) {
  Coverage c;
  int drawn = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (!near_background(img.at(x, y))) {
        ++drawn;
        if (x == 0 || y == 0 || x == img.width - 1 || y == img.height - 1) c.touches_edge = true;
      }
  c.fraction = double(drawn) / (img.width * img.height);
  return c;
}

TEST(CataloguePictures, EveryPictureTheMenuNamesIsBuiltFromItsModelAndFoundByTheApp) {
  auto menu = sv::read_file_text(SV_CONTENT_DIR "/menu.json");
  ASSERT_TRUE(menu.ok());
  auto jobs = sv::pictures::jobs_from_menu(*menu);
  ASSERT_TRUE(jobs.ok()) << jobs.error().message;
  ASSERT_FALSE(jobs->empty());
  // No button of the catalogue is blank: every picture it names is one the build draws.
  std::set<std::string> drawn;
  for (const PictureJob& job : *jobs) drawn.insert(job.img_name);
  std::vector<const nlohmann::json*> todo = {};
  const nlohmann::json root = nlohmann::json::parse(*menu);
  todo.push_back(&root);
  while (!todo.empty()) {
    const nlohmann::json* g = todo.back();
    todo.pop_back();
    if (const std::string img = g->value("imgName", ""); !img.empty()) EXPECT_TRUE(drawn.count(img)) << img;
    for (const auto& item : g->value("items", nlohmann::json::array()))
      if (const std::string img = item.value("imgName", ""); !img.empty()) EXPECT_TRUE(drawn.count(img)) << img;
    if (auto sub = g->find("groups"); sub != g->end())
      for (const auto& s : *sub) todo.push_back(&s);
  }
  for (const PictureJob& job : *jobs) {
    const fs::path built = fs::path(SV_BINARY_DIR) / "resources" / (job.img_name + ".png");
    auto found = sv::find_resource(job.img_name, {".png", ".jpg"});
    ASSERT_TRUE(found.ok()) << job.img_name << ": " << found.error().message;
    EXPECT_EQ(fs::weakly_canonical(*found), fs::weakly_canonical(built)) << job.img_name;
    auto img = sv::read_png(built.string());
    ASSERT_TRUE(img.ok()) << img.error().message;
    EXPECT_EQ(img->width, 256);
    EXPECT_EQ(img->height, 256);
    const Coverage c = coverage(*img);
    EXPECT_GT(c.fraction, 0.08) << job.img_name << " is nearly blank";
    EXPECT_LT(c.fraction, 0.9) << job.img_name << " is not framed";
    EXPECT_FALSE(c.touches_edge) << job.img_name << " is cut at the border";
  }
}

TEST(CataloguePictures, TheMenuAsksForEachItemOnceAndForEachGroupItsFirstProduct) {
  auto jobs = sv::pictures::jobs_from_menu(R"({
    "name": "Products", "imgName": "", "items": [],
    "groups": [
      {"name": "Awnings", "imgName": "group_awnings", "items": [],
       "groups": [{"name": "Arm", "imgName": "", "items": [
          {"name": "A", "directory": "awnings", "assetBundleName": "arm", "assetName": "Arm", "imgName": "item_arm"}]}]},
      {"name": "Blinds", "imgName": "group_blinds", "items": [
          {"name": "Empty", "imgName": "item_none", "assetName": ""},
          {"name": "B", "directory": "", "assetBundleName": "B_INAPP", "assetName": "B", "imgName": "item_b"},
          {"name": "B again", "directory": "", "assetBundleName": "B_INAPP", "assetName": "B", "imgName": "item_b"},
          {"name": "C", "directory": "blinds", "assetBundleName": "c", "assetName": "C"}]}]})");
  ASSERT_TRUE(jobs.ok()) << jobs.error().message;
  std::vector<std::string> got;
  for (const auto& j : *jobs) got.push_back(j.img_name + "=" + j.directory + "/" + j.bundle + ":" + j.asset);
  EXPECT_EQ(got, (std::vector<std::string>{"group_awnings=awnings/arm:Arm", "item_arm=awnings/arm:Arm",
                                           "group_blinds=/B_INAPP:B", "item_b=/B_INAPP:B"}));
  EXPECT_FALSE(sv::pictures::jobs_from_menu("[1, 2]").ok());
}

TEST(CataloguePictures, AModelAnywhereAndOfAnySizeIsFramedWhole) {
  sv::GfxOptions o;
  o.width = o.height = sv::pictures::kPictureSize;
  auto gfx = sv::GfxBackend::create(o);
  if (!gfx) GTEST_SKIP() << "no EGL device could be created: " << gfx.error().message;
  sv::register_render_types();
  struct Case {
    sv::Vec3 size, offset;
  };
  for (const Case& c : {Case{{0.4f, 0.3f, 0.05f}, {0, 0, 0}}, Case{{6, 3, 4}, {2, 1.5f, -1}},
                        Case{{0.02f, 1.5f, 0.02f}, {-3, 0, 0}}}) {
    sv::Scene store(true);
    sv::Node& root = store.create_node("Model");
    sv::Node& part = sv::create_primitive(sv::PrimitiveType::cube, store, &root);
    part.transform().set_local_position(c.offset);
    part.transform().set_local_scale(c.size);
    auto img = sv::pictures::render_model(**gfx, root);
    ASSERT_TRUE(img.ok()) << img.error().message;
    const Coverage cov = coverage(*img);
    EXPECT_GT(cov.fraction, 0.01) << c.size.x;
    EXPECT_FALSE(cov.touches_edge) << c.size.x;
  }
  sv::Scene empty(true);
  EXPECT_FALSE(sv::pictures::render_model(**gfx, empty.create_node("Nothing")).ok());
}

// Light grey, not the background: the newer venetian blind's aluminium slats (its frame is
// anthracite, and through an empty frame the background shows).
int slat_pixels(const sv::Image& img) {
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.at(x, y);
      const int lum = (p[0] + p[1] + p[2]) / 3;
      if (!near_background(p) && lum > 110 && lum < 228) ++n;
    }
  return n;
}

// The newer venetian blind's controller builds its slat stack when it starts: its picture is
// drawn after the controller ran with the catalogue item's size, so it shows the slats a user
// sees at the smallest size and not the bare frame of the export. The older line carries its
// resting slats in the model and is drawn as exported.
TEST(CataloguePictures, ABlindWhoseSlatsAreBuiltAtStartIsDrawnWithThem) {
  sv::register_all_types();
  const std::filesystem::path data = SV_SERVICE_DATA;
  auto newer = sv::read_bundle_file(data / "blinds" / "Android" / "venetian_new", "venetian_new", {});
  ASSERT_TRUE(newer.ok()) << newer.error().message;
  auto older = sv::read_bundle_file(data / "shutters" / "Android" / "venetian_classic", "venetian_classic", {});
  ASSERT_TRUE(older.ok()) << older.error().message;
  const sv::Node* blind = (*newer)->asset("VenetianBlind");
  ASSERT_NE(blind, nullptr);
  EXPECT_TRUE(sv::pictures::builds_modules_at_start(*blind));
  ASSERT_NE((*older)->asset("ClassicVenetian"), nullptr);
  EXPECT_FALSE(sv::pictures::builds_modules_at_start(*(*older)->asset("ClassicVenetian")));
  // The textile screen hangs its fabric modules one from another when it starts, too.
  auto textile = sv::read_bundle_file(data / "shutters" / "Android" / "textile_blind", "textile_blind", {});
  ASSERT_TRUE(textile.ok()) << textile.error().message;
  ASSERT_NE((*textile)->asset("TextileBlind"), nullptr);
  EXPECT_TRUE(sv::pictures::builds_modules_at_start(*(*textile)->asset("TextileBlind")));

  sv::GfxOptions options;
  options.width = options.height = 256;
  auto gfx = sv::GfxBackend::create(options);
  if (!gfx) GTEST_SKIP() << "no EGL device could be created: " << gfx.error().message;
  // The catalogue's 80..300 x 80..300 cm: 80 cm of slats. Without a size the stack keeps its
  // one delivered module, which is what the dormant export showed.
  auto sized = sv::pictures::render_model(**gfx, *blind, {80, 300, 80, 300});
  auto bare = sv::pictures::render_model(**gfx, *blind, {});
  ASSERT_TRUE(sized.ok() && bare.ok());
  const int with = slat_pixels(*sized), without = slat_pixels(*bare);
  EXPECT_GT(with, 256 * 256 / 10) << "the slats do not fill the frame";
  EXPECT_GT(with, 3 * without) << with << " vs " << without;
  // The picture the build drew is the sized one.
  auto built = sv::read_png((fs::path(SV_BINARY_DIR) / "resources" / "item_venetian_new.png").string());
  ASSERT_TRUE(built.ok());
  EXPECT_GT(slat_pixels(*built), 3 * without);
}

}  // namespace
