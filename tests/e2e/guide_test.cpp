// The model authors' guide (content/models/README.md) cannot go stale: its example is the
// sample script itself, which the build exports and which is placed and sized here as a
// catalogue item; its table of component fields is what the registry says; and `shadeview
// fields` prints a component's authored fields one a line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/catalogue/records.h"
#include "app/shutters/SlatShutter.h"
#include "app/workspace/ARController.h"
#include "apps/shadeview/fields.h"
#include "engine/core/node.h"
#include "engine/render/renderer.h"
#include "tests/e2e/workspace_fixture.h"

namespace sv::app {

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text between the line holding `open` and the line holding `close`.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  auto a = text.find(open);
  if (a == std::string::npos) return "(no " + open + ")";
  a = text.find('\n', a) + 1;
  auto b = text.find(close, a);
  if (b == std::string::npos) return "(no " + close + ")";
  return text.substr(a, text.rfind('\n', b) + 1 - a);
}

const std::string kGuide = SV_SOURCE_DIR "/content/models/README.md";
const std::string kExample = SV_SOURCE_DIR "/content/models/samples/slat_blind.py";

TEST(Guide, ItsExampleIsTheSampleScript) {
  const std::string shown = between(read(kGuide), "<!-- example: content/models/samples/slat_blind.py -->",
                                    "<!-- end of example -->");
  EXPECT_EQ(shown, "```python\n" + read(kExample) + "```\n");
}

TEST(Guide, ItsFieldsTableIsTheRegistrys) {
  const std::string shown = between(read(kGuide), "<!-- fields: shadeview fields --guide -->", "<!-- end of fields -->");
  EXPECT_EQ(shown, sv::fields_guide_table())
      << "paste the output of `shadeview fields --guide` between the guide's fields markers";
}

struct FieldsCase {
  const char* component;
  const char* line;  // one of its lines, whole
};

class FieldsCommand : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(FieldsCommand, PrintsEachAuthoredFieldOnALineNameFirst) {
  auto lines = sv::field_lines(GetParam().component);
  ASSERT_TRUE(lines) << lines.error().message;
  EXPECT_NE(("\n" + *lines).find(std::string("\n") + GetParam().line + "\n"), std::string::npos) << *lines;
  // Run-time state is not for authors.
  EXPECT_EQ(lines->find("wnum"), std::string::npos) << *lines;
}

INSTANTIATE_TEST_SUITE_P(
    Components, FieldsCommand,
    ::testing::Values(
        FieldsCase{"Zsaluzia", "shutterPrefab  template  the slat template: a mesh whose blend shape 0 is its width stretch"},
        FieldsCase{"SetSizeBasic", "heightObjects  list of record {rnd, blendIndex, min, max}  blend shapes the height drives, "
                                   "as widthObjects (without them the frame keeps its smallest size)"},
        FieldsCase{"BlendLimiters", "closedByAnimation  true/false  the model's close clip furls this mesh: closing keeps its "
                                    "weights instead of jumping to the last row"}));

TEST(FieldsCommandLine, NamesAnUnknownComponentAndFails) {
  const std::string cmd = std::string(SV_SHADEVIEW_BIN) + " fields NoSuchThing 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  for (int c; (c = std::fgetc(p)) != EOF;) out += static_cast<char>(c);
  const int rc = pclose(p);
  EXPECT_NE(rc, 0);
  EXPECT_NE(out.find("no component type NoSuchThing is registered"), std::string::npos) << out;
  FILE* q = popen((std::string(SV_SHADEVIEW_BIN) + " fields SetSizeBasic").c_str(), "r");
  ASSERT_NE(q, nullptr);
  std::string listed;
  for (int c; (c = std::fgetc(q)) != EOF;) listed += static_cast<char>(c);
  EXPECT_EQ(pclose(q), 0);
  EXPECT_EQ(listed.rfind("widthObjects  ", 0), 0u) << listed;
}

// The example, as a catalogue item of its own: placed, sized to both ends, its frame follows
// the width and height (SetSizeBasic) while its slats fill it, the preview slats gone.
class GuideExample : public sv::test::WorkspaceFixture {
 protected:
  GuideExample() : WorkspaceFixture("guide example") {}
};

TEST_F(GuideExample, IsPlacedAndSizedLikeACatalogueItem) {
  run("tap Canvas/MainMenu/CatalogueButton\nwait 0.3\n");
  ARController* c = ARController::Instance();
  ASSERT_NE(c, nullptr);
  item it;
  it.name = "Slat blind (guide)";
  it.alignment = "vertical";
  it.width = it.height = true;
  it.directory = "samples";
  it.assetBundleName = "slat_blind";
  it.assetName = "SlatBlind";
  it.minWidth = 60;
  it.maxWidth = 200;
  it.minHeight = 60;
  it.maxHeight = 200;
  c->ItemClicked(it);
  // Not in the packaged catalogue, so not downloaded at start: it comes on demand.
  run("look 0 1.2 2.5\nwait 3\n");
  for (int i = 0; i < 20 && !c->res; ++i) run("wait 0.5\n");
  run("wait 0.5\ntap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.3\n");
  sv::Node* blind = c->res.get();
  ASSERT_NE(blind, nullptr) << "the example was not placed";
  auto* z = blind->get_component<Zsaluzia>();
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(blind->find("Preview"), nullptr) << "the preview slats stayed beside the built ones";
  const sv::Node* frame = blind->find("Frame");
  ASSERT_NE(frame, nullptr);
  for (float raw : {0.0f, 1.0f}) {
    run("slide Canvas/ARMenu/SizePanel/WidthSlider/Slider " + std::to_string(raw) +
        "\nslide Canvas/ARMenu/SizePanel/HeightSlider/Slider " + std::to_string(raw) + "\nwait 0.5\n");
    const sv::Bounds b = frame->get_component<sv::BlendShapeRenderer>()->bounds();
    const float size = 0.6f + 1.4f * raw;
    EXPECT_NEAR(b.size().x, size, 0.01f) << "raw " << raw << ": the frame does not follow the width";
    EXPECT_NEAR(b.size().y, size, 0.01f) << "raw " << raw << ": the frame does not follow the height";
    EXPECT_GT(z->visible_piece_count(), static_cast<int>(size / 0.07f) - 2) << "raw " << raw;
  }
}

}  // namespace

}  // namespace sv::app
