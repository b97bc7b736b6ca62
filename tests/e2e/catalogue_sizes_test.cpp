// Every catalogue product at the ends of both size sliders: the width and height measured
// from the placed model's drawn vertices (blend shapes applied, the shader's side offset
// applied, hidden parts left out) agree with the size label within 1 cm. Per product the
// table names the parts that do not count: pieces that stand out of the size by design.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "app/workspace/categorie.h"
#include "apps/shadeview/catalogue_tour.h"
#include "engine/core/node.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "tests/e2e/workspace_fixture.h"

namespace sv::app {
namespace {

constexpr const char* kWidth = "Canvas/ARMenu/SizePanel/WidthSlider/Slider";
constexpr const char* kHeight = "Canvas/ARMenu/SizePanel/HeightSlider/Slider";

struct Extent {
  float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::max()};
  float hi[3] = {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                 -std::numeric_limits<float>::max()};
  void add(const sv::Vec3& p) {
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], p[i]);
      hi[i] = std::max(hi[i], p[i]);
    }
  }
  float size(int axis) const { return hi[axis] - lo[axis]; }
};

bool counts(const sv::Node& n, const sv::Node& root, const std::vector<std::string>& excluded) {
  for (const sv::Node* at = &n; at && at != &root; at = at->parent())
    for (const auto& name : excluded)
      if (at->name().find(name) != std::string::npos) return false;
  return true;
}

// The drawn vertices of the model, in the model's own space (metres).
Extent measure(sv::Node& model, const std::vector<std::string>& excluded) {
  Extent e;
  const sv::Mat4 to_model = model.transform().world_to_local();
  for (sv::Renderer* r : model.get_components_in_children<sv::Renderer>(false)) {
    if (!r->enabled() || !r->node().active_in_hierarchy() || !counts(r->node(), model, excluded)) continue;
    std::vector<sv::Vec3> positions;
    if (auto* b = dynamic_cast<sv::BlendShapeRenderer*>(r)) {
      if (auto baked = b->bake()) positions = baked->positions();
    } else if (auto* m = dynamic_cast<sv::MeshRenderer*>(r)) {
      if (sv::Mesh* mesh = m->mesh()) positions = mesh->positions();
    }
    float side = 0;
    if (!r->shared_materials().empty() && r->shared_materials()[0]) side = r->shared_materials()[0]->get_float("_SideOffsetX");
    const sv::Mat4 m = to_model * r->node().transform().local_to_world();
    for (sv::Vec3 p : positions) {
      if (p.x != 0) p.x += (p.x > 0 ? 1.0f : -1.0f) * side;  // the shader's side offset
      e.add(sv::Vec3(m * sv::Vec4(p, 1)));
    }
  }
  return e;
}

// The label's numbers: "W x H\ncm" or "W cm".
std::vector<long> label_numbers(const std::string& text) {
  std::vector<long> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    if (end != word.c_str()) out.push_back(v);
  }
  return out;
}

// Which parts of a product count, and what its label's second number is.
enum class Second { none, height, depth };
struct Rule {
  const char* assetName;
  std::vector<std::string> excluded;  // node names (or parts of them) that do not count for the width
  Second second;                      // the label's second number: the height, the depth, or not a length of the model
  float standsOut = 0;                // cm the counted parts are wider than the label, by design
};
const Rule kRules[] = {
    {"FramedProduct", {}, Second::height},
    {"KORVADIN", {}, Second::height},
    // The cassette's end caps stand out of the fabric's width.
    {"ZebraBlind", {"Cassette"}, Second::height},
    // Whole strips, centred, are over or short of the width by up to half a strip: the head
    // rail gives the width, with its end caps (1 cm a side).
    {"StripBlind", {"Strip"}, Second::height, 2},
    {"TextileBlind", {}, Second::height},
    {"VenetianBlind", {}, Second::height},
    {"ClassicVenetian", {}, Second::height},
    // An awning's label: the width; the projection depends on the inclination.
    {"ArmAwning", {}, Second::none},
    {"CassetteAwning", {}, Second::none},
    // The pergola's frame overhangs its posts by 4 cm a side; the second number is its depth
    // (the frame stands 3.5 cm beyond it at the back, within the 4 cm the depth is held to).
    {"Pergola", {}, Second::depth, 8},
    // The door's frame stands outside the opening; the slats run into the side guides.
    {"GarageDoor", {"Frame"}, Second::height, 5.6f},
    {"RollerShutter", {}, Second::none},
    {"Travenox", {}, Second::none},
    // The canopy's second number is its projection from the wall.
    {"DoorCanopy", {}, Second::depth},
};

class CatalogueSizes : public sv::test::WorkspaceFixture {
 protected:
  CatalogueSizes() : WorkspaceFixture("catalogue sizes") {}
};

TEST_F(CatalogueSizes, EveryModelMeasuresWhatItsLabelSaysAtBothEndsOfBothSliders) {
  run("frames 2");
  ARController* c = ARController::Instance();
  ASSERT_NE(c, nullptr);
  ASSERT_FALSE(c->catalogues().empty());
  const group root = *c->catalogues().back();
  std::string table;
  for (const sv::TourStop& stop : sv::tour_stops(root)) {
    const item& it = *stop.item;
    SCOPED_TRACE(it.name);
    const Rule* rule = nullptr;
    for (const Rule& r : kRules)
      if (it.assetName == r.assetName) rule = &r;
    ASSERT_NE(rule, nullptr) << "no measuring rule for " << it.assetName;
    // Picked as the browser picks it (the built-in product with its own fixed range), in the
    // size mode; the model is measured in its own space, so where it stands does not matter.
    c->DeleteResource();  // the last product goes, as Back takes it away
    c->ItemClicked(it.assetBundleName == "KORVADIN_INAPP" ? categorie::BuiltInProduct() : it);
    run("wait 2");
    ASSERT_TRUE(c->res);
    ASSERT_EQ(c->res->name(), it.assetName);
    c->SetStateSize();
    run("frames 2");
    sv::ui::Slider* wSlider = node(kWidth)->get_component<sv::ui::Slider>();
    sv::ui::Slider* hSlider = node(kHeight)->get_component<sv::ui::Slider>();
    for (int wEnd : {0, 1})
      for (int hEnd : {0, 1}) {
        const float w = wEnd ? wSlider->max_value() : wSlider->min_value();
        const float h = hEnd ? hSlider->max_value() : hSlider->min_value();
        if (shown(kWidth)) run(std::string("slide ") + kWidth + " " + std::to_string(w));
        if (shown(kHeight)) run(std::string("slide ") + kHeight + " " + std::to_string(h));
        run("wait 0.5");
        const Extent e = measure(*c->res, {});
        const Extent wide = measure(*c->res, rule->excluded);
        const std::vector<long> label = label_numbers(c->sizeText->text);
        char line[200];
        std::snprintf(line, sizeof line, "%-24s w%d h%d label %-12s model %.1f x %.1f x %.1f cm\n", it.name.c_str(),
                      wEnd, hEnd, c->sizeText->text.c_str(), wide.size(0) * 100, e.size(1) * 100, e.size(2) * 100);
        for (char* p = line; *p; ++p)
          if (*p == '\n' && p[1]) *p = ' ';
        table += line;
        ASSERT_FALSE(label.empty()) << line;
        constexpr double kCm = 1.0 + 1e-3;  // 1 cm, and the float rounding of a length in metres
        EXPECT_NEAR(wide.size(0) * 100, label[0] + rule->standsOut, kCm) << line;
        if (rule->second != Second::none) {
          ASSERT_GE(label.size(), 2u) << line;
          const int axis = rule->second == Second::height ? 1 : 2;
          EXPECT_NEAR(e.size(axis) * 100, label[1], rule->second == Second::depth ? 4.0 : kCm) << line;
        }
      }
  }
  std::printf("%s", table.c_str());
}

}  // namespace
}  // namespace sv::app
