// The older product line through the whole app: each product picked from the catalogue,
// placed, both size sliders dragged to both ends, the size label read and the pieces counted
// in the `dump` of the spawn point; the textile screen closed and opened with the panel's
// buttons, module after module.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/catalogue/records.h"
#include "app/animation/TextilAnimation.h"
#include "app/colours/ColorSetter.h"
#include "app/colours/RAL.h"
#include "app/shutters/ClothDeform.h"
#include "app/shutters/SetSize.h"
#include "app/shutters/SlatShutter.h"
#include "app/shutters/Szalagfuggony.h"
#include "app/workspace/ARController.h"
#include "engine/core/color_text.h"
#include "engine/core/field_json.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/ui/widgets.h"
#include "tests/e2e/pick_product.h"
#include "tests/e2e/workspace_fixture.h"

namespace sv::app {

namespace {

using namespace sv::app;

constexpr const char* kSpawn = "ARSessionOrigin/Content/SpawnPoint";

// How the walk counts a product's run-time pieces; `own` products have a walk of their own
// that counts them, so here only their label and their colours are checked.
enum class Kind { slats, strips, modules, none, own };

struct Product {
  const char* asset;
  int group, index;  // in the browser
  const char* place;  // the look command that finds its surface
  bool height;
  const char* minLabel;
  const char* maxLabel;
  Kind kind;
};

// Every model bundle of the catalogue (the built-in panel is not a bundle).
const Product kProducts[] = {
    {"FramedProduct", 0, 0, "look 0 2.45 2.5", true, "100 x 120\\ncm", "200 x 200\\ncm", Kind::none},
    {"VenetianBlind", 1, 0, "look 0 2.45 2.5", true, "80 x 80\\ncm", "300 x 300\\ncm", Kind::own},
    {"ClassicVenetian", 1, 1, "look 0 2.45 2.5", true, "60 x 60\\ncm", "300 x 250\\ncm", Kind::slats},
    {"GarageDoor", 4, 0, "look 0 2.5 2.5", true, "200 x 180\\ncm", "500 x 250\\ncm", Kind::slats},
    {"ZebraBlind", 0, 2, "look 0 2.45 2.5", true, "40 x 50\\ncm", "200 x 250\\ncm", Kind::slats},
    {"StripBlind", 0, 3, "look 0 2.45 2.5", true, "60 x 60\\ncm", "400 x 250\\ncm", Kind::strips},
    {"TextileBlind", 0, 4, "look 0 2.5 2.5", true, "100 x 205\\ncm", "300 x 242\\ncm", Kind::modules},
    {"RollerShutter", 5, 0, "look 0 2.3 2.5", false, "80 cm", "200 cm", Kind::none},
    {"Travenox", 5, 1, "look 0 0 1.2", false, "200 cm", "400 cm", Kind::none},
};

class ShuttersWalk : public sv::test::WorkspaceFixture, public ::testing::WithParamInterface<Product> {
 protected:
  ShuttersWalk() : WorkspaceFixture("shutters walk") {}

  // Nodes of the dumped spawn point tagged as pieces, and nodes carrying a textile module.
  struct Counted {
    int pieces = 0, modules = 0;
  };
  Counted dump_counts() {
    out_.str("");
    run(std::string("dump ") + kSpawn);
    const std::string text = out_.str();
    const auto at = text.find('{');
    EXPECT_NE(at, std::string::npos) << text;
    Counted c;
    if (at == std::string::npos) return c;
    const sv::Json j = sv::Json::parse(text.substr(at, text.rfind('}') - at + 1));
    std::function<void(const sv::Json&)> walk = [&](const sv::Json& n) {
      if (n.value("tag", "") == "REDONY_ITEM") ++c.pieces;
      for (const auto& comp : n.value("components", sv::Json::array()))
        if (comp.value("type", "") == "TextilAnimation") ++c.modules;
      for (const auto& ch : n.value("children", sv::Json::array())) walk(ch);
    };
    walk(j);
    return c;
  }

  // What the product should hold at the item's size, from its own numbers.
  int expected_pieces(const Product& p, sv::Node& model) {
    ARController* c = ARController::Instance();
    const auto* it = c->GetItem();
    const float wm = sizeWidth_ / 100.0f, hm = sizeHeight_ / 100.0f;
    if (p.kind == Kind::slats) {
      auto* s = model.get_component<SlatShutter>();
      const float slat = s->shutterPrefab.get()->get_component<sv::Renderer>()->bounds().size().y;
      const float h = hm - s->topPadding - s->bottomPadding;
      const bool garage = std::string(p.asset) == "GarageDoor";
      return static_cast<int>(std::ceil(h / (slat + s->itemPadding) + (garage ? 2 : 0)));
    }
    if (p.kind == Kind::strips) {
      auto* s = model.get_component<Szalagfuggony>();
      const float f = std::floor(wm / s->itemWidth);
      return static_cast<int>(std::ceil(f - s->itemPadding * f / s->itemWidth));
    }
    (void)it;
    return 0;
  }

  // Opens the product's group, picks it and aims at its surface until it is placed.
  void pick_and_place(const Product& p) {
    run(sv::test::pick_product(p.group, p.index) + p.place + "\nwait 3");
  }

  float sizeWidth_ = 0, sizeHeight_ = 0;
};

TEST_P(ShuttersWalk, PickPlaceAndDragBothSlidersToBothEnds) {
  const Product& p = GetParam();
  pick_and_place(p);
  run("tap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.2");
  ARController* c = ARController::Instance();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->res) << p.asset << " was not placed";
  ASSERT_EQ(c->res->name(), p.asset);
  const auto* it = c->GetItem();
  ASSERT_NE(it, nullptr);

  for (float end : {1.0f, 0.0f}) {
    std::string s = "slide Canvas/ARMenu/SizePanel/WidthSlider/Slider 0.5\n";
    s += "slide Canvas/ARMenu/SizePanel/WidthSlider/Slider " + std::to_string(end) + "\n";
    if (p.height) {
      s += "slide Canvas/ARMenu/SizePanel/HeightSlider/Slider 0.5\n";
      s += "slide Canvas/ARMenu/SizePanel/HeightSlider/Slider " + std::to_string(end) + "\n";
    }
    s += "wait 0.2\nexpect-text Canvas/ARMenu/SizePanel/SizeText " + std::string(end > 0 ? p.maxLabel : p.minLabel);
    run(s);
    sizeWidth_ = static_cast<float>(end > 0 ? it->maxWidth : it->minWidth);
    sizeHeight_ = static_cast<float>(end > 0 ? it->maxHeight : it->minHeight);
    const Counted n = dump_counts();
    if (p.kind == Kind::slats || p.kind == Kind::strips) {
      EXPECT_EQ(n.pieces, expected_pieces(p, *c->res)) << p.asset << " at " << end;
      EXPECT_GT(n.pieces, 2) << p.asset;
    } else if (p.kind == Kind::own) {
    } else if (p.kind == Kind::modules) {
      EXPECT_EQ(n.modules, SetSize::ModulesFor(sizeHeight_)) << p.asset << " at " << end;
    } else {
      EXPECT_EQ(n.pieces, 0);
    }
  }
}

// A RAL pick from the colour panel reaches every frame material of the model that was placed,
// run-time pieces included, and only as the frame colour.
TEST_P(ShuttersWalk, ARalPickPaintsTheFrameOfThePlacedModel) {
  const Product& p = GetParam();
  pick_and_place(p);
  ARController* c = ARController::Instance();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->res) << p.asset << " was not placed";
  ASSERT_NE(c->res->get_component<ColorSetter>(), nullptr) << p.asset << " carries no ColorSetter";
  auto* swatch = &c->res->scene().create_node("TestSwatch").add_component<sv::ui::Image>();
  swatch->color = *sv::parse_html_color(RAL::getHex(3000));
  c->SetColorCategory(1);
  c->SetColor(swatch);
  run("wait 0.1");
  const sv::Color expected = sv::display_to_linear(*sv::parse_html_color(RAL::getHex(3000)));
  int frames = 0;
  for (auto* r : c->res->get_components_in_children<sv::Renderer>(true))
    for (const auto& m : r->shared_materials())
      if (m && m->name == "Frame") {
        ++frames;
        const sv::Color got = m->get_color("_Color");
        EXPECT_NEAR(got.r, expected.r, 1e-3f) << p.asset << " " << r->node().name();
        EXPECT_NEAR(got.g, expected.g, 1e-3f) << p.asset << " " << r->node().name();
        EXPECT_NEAR(got.b, expected.b, 1e-3f) << p.asset << " " << r->node().name();
      }
  EXPECT_GT(frames, 0) << p.asset << " draws nothing with a \"Frame\" material";
}

// A wall product stands in the room in front of its wall, and its modelled front (the side the
// model script builds towards the viewer, where the relief, the hem and the pieces lie) is
// the side the user looks at: the front is nearer the camera than the back.
TEST_P(ShuttersWalk, TheProductStandsInFrontOfItsWallFacingTheRoom) {
  const Product& p = GetParam();
  if (std::string(p.place).find(" 0 0 ") != std::string::npos) GTEST_SKIP() << "a floor product";
  if (std::string(p.asset) == "FramedProduct") GTEST_SKIP() << "the framed sample stands centred on its wall plane";
  pick_and_place(p);
  ARController* c = ARController::Instance();
  ASSERT_TRUE(c && c->res) << p.asset << " was not placed";
  constexpr float kWall = 2.5f;  // the showroom's back wall, facing -Z
  // Measured on the vertices: a sizer may widen a renderer's bounds beyond its geometry.
  float nearest = kWall, farthest = -1e9f;
  for (auto* r : c->res->get_components_in_children<sv::Renderer>(false)) {
    if (!r->is_active_and_enabled()) continue;
    const sv::Mesh* mesh = nullptr;
    if (auto* m = dynamic_cast<sv::MeshRenderer*>(r)) mesh = m->mesh();
    if (auto* m = dynamic_cast<sv::BlendShapeRenderer*>(r)) mesh = m->shared_mesh().get();
    if (!mesh) continue;
    for (const sv::Vec3& v : mesh->positions()) {
      const float z = r->transform().transform_point(v).z;
      nearest = std::min(nearest, z);
      farthest = std::max(farthest, z);
    }
  }
  EXPECT_LE(farthest, kWall + 0.005f) << p.asset << " reaches into the wall";
  EXPECT_LT(nearest, kWall - 0.02f) << p.asset << " does not stand out of the wall";
  // The model's front (-Y in the script, +Z in the asset) turns towards the room (-Z).
  const sv::Vec3 front = c->res->transform().transform_direction({0, 0, 1});
  EXPECT_NEAR(front.z, -1, 1e-4f) << p.asset;
}

INSTANTIATE_TEST_SUITE_P(Shutters, ShuttersWalk, ::testing::ValuesIn(kProducts),
                         [](const ::testing::TestParamInfo<Product>& i) { return std::string(i.param.asset); });

// The zebra blind's hem carries ClothDeform: it stays wrapped round the bottom rail while the
// height slider takes the rail down and up, in the bundle as built.
class ZebraHemWalk : public sv::test::WorkspaceFixture {
 protected:
  ZebraHemWalk() : WorkspaceFixture("zebra hem walk") {}
  // The hem's vertices in the world: lowest and highest y, and the x span.
  struct Span {
    float lo = 1e9f, hi = -1e9f, left = 1e9f, right = -1e9f;
  };
  Span hem() {
    sv::Node* h = node("ARSessionOrigin/Content/SpawnPoint/ZebraBlind/Hem");
    Span s;
    if (!h) return s;
    auto* r = h->get_component<sv::BlendShapeRenderer>();
    for (const sv::Vec3& v : r->deformed().positions) {
      const sv::Vec3 w = h->transform().transform_point(v);
      s.lo = std::min(s.lo, w.y);
      s.hi = std::max(s.hi, w.y);
      s.left = std::min(s.left, w.x);
      s.right = std::max(s.right, w.x);
    }
    return s;
  }
  float rail_y() { return node("ARSessionOrigin/Content/SpawnPoint/ZebraBlind/Rail")->transform().position().y; }
};

TEST_F(ZebraHemWalk, TheHemFollowsTheBottomRailToBothEndsOfTheHeight) {
  run(sv::test::pick_product(0, 2) + R"(look 0 2.45 2.5
wait 3
tap Canvas/ARMenu/ModePanel/SizeToggle
wait 0.2
)");
  ASSERT_NE(node("ARSessionOrigin/Content/SpawnPoint/ZebraBlind/Hem"), nullptr);
  auto* cloth = node("ARSessionOrigin/Content/SpawnPoint/ZebraBlind/Hem")->get_component<ClothDeform>();
  ASSERT_NE(cloth, nullptr) << "the bundle's hem carries no ClothDeform";
  ASSERT_TRUE(cloth->a && cloth->b && cloth->rnd) << "ClothDeform's fields did not resolve";
  const float top0 = rail_y();
  for (float end : {1.0f, 0.0f, 1.0f}) {
    run("slide Canvas/ARMenu/SizePanel/WidthSlider/Slider " + std::to_string(end) +
        "\nslide Canvas/ARMenu/SizePanel/HeightSlider/Slider " + std::to_string(end) + "\nwait 0.3");
    const float y = rail_y();
    if (end > 0) EXPECT_LT(y, top0 - 1.9f) << "the rail did not go down 2 m";
    const Span s = hem();
    // Wrapped round the 3 cm rail: the rail's centre lies inside the hem's height, which is
    // a few centimetres.
    EXPECT_LT(s.lo, y) << "at " << end;
    EXPECT_GT(s.hi, y) << "at " << end;
    EXPECT_LT(s.hi - s.lo, 0.06f) << "at " << end;
    // And as wide as the blind (40 cm, or 200 cm at full width).
    EXPECT_NEAR(s.right - s.left, end > 0 ? 2.0f : 0.4f, 0.02f) << "at " << end;
  }
}

// Opened, the zebra's weighted rail goes up with the fabric and ends under the cassette, the
// hem still round it; closed, it is back at the foot of the height chosen.
TEST_F(ZebraHemWalk, OpenLiftsTheBottomRailUnderTheCassetteAndCloseLowersIt) {
  run(R"(
tap Canvas/MainMenu/CatalogueButton
wait 0.3
tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[0]
wait 0.3
tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[2]
look 0 2.45 2.5
wait 3
tap Canvas/ARMenu/ModePanel/SizeToggle
slide Canvas/ARMenu/SizePanel/HeightSlider/Slider 0.5
wait 0.3
)");
  // A mesh's lowest and highest world y, as drawn.
  auto span = [&](const char* name) {
    sv::Node* n = node((std::string("ARSessionOrigin/Content/SpawnPoint/ZebraBlind/") + name).c_str());
    std::pair<float, float> s{1e9f, -1e9f};
    if (!n) return s;
    for (const sv::Vec3& v : n->get_component<sv::BlendShapeRenderer>()->deformed().positions) {
      const float y = n->transform().transform_point(v).y;
      s = {std::min(s.first, y), std::max(s.second, y)};
    }
    return s;
  };
  const auto lowered = span("Rail/RailLift/BottomRail");
  const float cassetteBottom = span("Cassette").first;
  ASSERT_LT(lowered.second, cassetteBottom - 1.0f) << "the blind is not 1.5 m high";
  // The panel offers Close first: the blind stands closed already, so nothing moves.
  run("tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 8");
  EXPECT_NEAR(span("Rail/RailLift/BottomRail").second, lowered.second, 0.001f);
  run("tap Canvas/ARMenu/AnimPanel/OpenButton\nwait 8");
  const auto up = span("Rail/RailLift/BottomRail");
  EXPECT_LE(up.second, cassetteBottom + 0.002f) << "the rail rose into the cassette";
  EXPECT_GT(up.second, cassetteBottom - 0.02f) << "the rail stayed down while the fabric rolled up";
  const Span h = hem();
  EXPECT_LT(h.lo, up.second);
  EXPECT_GT(h.hi, up.first) << "the hem stayed down";
  run("tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 8");
  EXPECT_NEAR(span("Rail/RailLift/BottomRail").second, lowered.second, 0.001f) << "closed, the rail is not back down";
}

class TextileWalk : public sv::test::WorkspaceFixture {
 protected:
  TextileWalk() : WorkspaceFixture("textile walk") {}
  std::vector<float> rolls() {
    std::vector<float> out;
    auto* s = ARController::Instance()->res->get_component<SetSize>();
    for (auto& m : s->textilList) out.push_back(m->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(1));
    return out;
  }
  bool interactable(const char* path) { return node(path)->get_component<sv::ui::Button>()->interactable; }
};

TEST_F(TextileWalk, CloseAndOpenRollTheModulesOneAfterAnother) {
  run(sv::test::pick_product(0, 4) + R"(look 0 2.5 2.5
wait 3
tap Canvas/ARMenu/ModePanel/SizeToggle
slide Canvas/ARMenu/SizePanel/HeightSlider/Slider 0.5
wait 0.2
tap Canvas/ARMenu/AnimPanel/CloseButton
wait 1.5
)");
  auto r = rolls();
  ASSERT_EQ(r.size(), 6u);
  // The last module has rolled in, the one before is on its way, the first still hangs out.
  EXPECT_FLOAT_EQ(r[5], 100);
  EXPECT_GT(r[4], 0);
  EXPECT_FLOAT_EQ(r[0], 0);
  EXPECT_FALSE(interactable("Canvas/ARMenu/AnimPanel/OpenButton"));
  run("wait 6");
  for (float w : rolls()) EXPECT_FLOAT_EQ(w, 100);
  EXPECT_TRUE(interactable("Canvas/ARMenu/AnimPanel/OpenButton"));
  run("tap Canvas/ARMenu/AnimPanel/OpenButton\nwait 7");
  r = rolls();
  for (std::size_t i = 0; i + 1 < r.size(); ++i) EXPECT_FLOAT_EQ(r[i], 0) << i;
  // The last module returns to its partial roll-out: 223.5 cm less 14, 5 modules and 19.5 cm.
  EXPECT_NEAR(r.back(), 100 - 100 * (209.5f - 190) / 38, 0.1f);
}

}  // namespace

}  // namespace sv::app
