// ColorSetter and TextureSetter: what a pick does to a model's materials.
#include <gtest/gtest.h>

#include "app/colours/RAL.h"
#include "engine/core/color_text.h"
#include "engine/core/log.h"
#include "engine/render/image.h"
#include "engine/render/material.h"
#include "tests/colours/colours_fixture.h"

namespace sv::app {

namespace {

using colourtest::Pickers;
using colourtest::press;
using sv::app::ColorMaterial;
using sv::app::ColorSetter;
using sv::app::TextureSetter;

// The default 0.2, 0.3, 0.4 at full alpha is what the tests look for to prove that a material was
// not painted. It is set on the material directly, so it reads back as given and is compared
// without display_to_linear.
std::shared_ptr<sv::Material> material(const char* name, sv::Color c = {0.2f, 0.3f, 0.4f, 1}) {
  auto m = std::make_shared<sv::Material>(sv::find_shader("Standard"), name);
  m->set_color("_Color", c);
  return m;
}

std::shared_ptr<sv::Texture> texture(const char* name) {
  auto t = std::make_shared<sv::Texture>();
  t->name = name;
  return t;
}

// A scene with the pickers and one product whose setter has all three slots filled. The frame sits
// in two slots, by colour in the first and by texture in the third, while wood is in none, so a
// test can bind it elsewhere. Nothing is subscribed until a frame has run, which lets a test
// change the bindings first.
struct Model : Pickers {
  std::shared_ptr<sv::Material> frame = material("Frame"), trim = material("Trim"), inner = material("Inner"),
                                fabric = material("Fabric"), wood = material("Wood");
  sv::Node* root = nullptr;
  ColorSetter* setter = nullptr;
  sv::ui::Image* swatch = nullptr;  // a swatch image as the rows give SetColor

  Model() {
    root = &scene.create_node("Product");
    setter = &root->add_component<ColorSetter>();
    // The two bindings name different properties, so a setter that wrote "_Color" everywhere would
    // leave the trim's "_TrimColor" unpainted and be noticed.
    setter->firstMaterial = {{frame, "_Color"}, {trim, "_TrimColor"}};
    setter->secondMaterial = {{inner, "_Color"}};
    setter->thirdMaterial = {{fabric, "_MainTex"}, {frame, "_DetailTex"}};
    swatch = &scene.create_node("Swatch").add_component<sv::ui::Image>();
  }
  // The category has to be set before SetColor, which is handed just the image and takes the slot
  // from colorCategory. The parse result is dereferenced unchecked, so hex must be a valid colour.
  void pick(const char* hex, int category) {
    swatch->color = *sv::parse_html_color(hex);
    c->colorCategory = category;
    c->SetColor(swatch);
  }
};

TEST(ColorSetter, Ral9006InSlotOnePaintsEverySlotOneBindingGreyWithAlpha075) {
  Model m;
  m.frames(1);  // the setter subscribes when it starts
  sv::LogCapture log;
  m.pick(sv::app::RAL::getHex(9006).c_str(), 1);
  const sv::Color expected{165 / 255.0f, 165 / 255.0f, 165 / 255.0f, 0.75f};
  // The swatch's display colour reaches the materials in linear light.
  EXPECT_EQ(m.frame->get_color("_Color"), sv::display_to_linear(expected));
  EXPECT_EQ(m.trim->get_color("_TrimColor"), sv::display_to_linear(expected));
  // The setter keeps the display colour, 165 / 255 = 0.647, which is also the figure in the log
  // line. The linear value goes to the materials alone.
  EXPECT_EQ(m.setter->GetFirstColor(), expected);
  EXPECT_EQ(m.inner->get_color("_Color"), (sv::Color{0.2f, 0.3f, 0.4f, 1}));  // slot 2 untouched
  EXPECT_TRUE(log.contains("First color: RGBA(0.647, 0.647, 0.647, 0.750)")) << log.text();
}

// White is the same in display and linear light, so its row needs no conversion. The second row
// starts from a swatch alpha of 0.1 and still expects 0.75, which shows that the alpha is replaced
// and not multiplied.
TEST(ColorSetter, PicksKeepTheirColourAndAlwaysGetAlpha075) {
  struct Case {
    const char* hex;
    float swatch_alpha;
    int category;
    sv::Color frame, inner;
  } cases[] = {
      {"#FFFFFF", 1.0f, 1, {1, 1, 1, 0.75f}, {0.2f, 0.3f, 0.4f, 1}},          // RAL9010: pure white
      // Painted in linear light: 0x29 0x31 0x33 is (0.0222, 0.0307, 0.0331).
      {"#293133", 0.1f, 2, {0.2f, 0.3f, 0.4f, 1}, sv::display_to_linear({41 / 255.0f, 49 / 255.0f, 51 / 255.0f, 0.75f})},
      {"#FF0000", 1.0f, 0, {0.2f, 0.3f, 0.4f, 1}, {0.2f, 0.3f, 0.4f, 1}},     // no slot: ignored
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.hex);
    // A new model for each row, since the rows also expect the other slot to hold its starting
    // colour.
    Model m;
    m.frames(1);
    m.swatch->color = *sv::parse_html_color(k.hex);
    // Assigning the parsed colour overwrites all four channels, so the row's alpha has to be put
    // in afterwards.
    m.swatch->color.a = k.swatch_alpha;
    m.c->colorCategory = k.category;
    m.c->SetColor(m.swatch);
    EXPECT_EQ(m.frame->get_color("_Color"), k.frame);
    EXPECT_EQ(m.inner->get_color("_Color"), k.inner);
  }
}

TEST(ColorSetter, EmptySecondSlotIgnoresInnerPicksAndOnlyTheLoadedModelIsPainted) {
  Model m;
  m.setter->secondMaterial.clear();
  m.frames(1);
  m.pick("#A5A5A5", 2);
  EXPECT_EQ(m.inner->get_color("_Color"), (sv::Color{0.2f, 0.3f, 0.4f, 1}));
  // A model that is gone hears nothing more; the one that replaced it does.
  sv::destroy_immediate(m.root);
  // The setter and root pointers in the model dangle from here on and must not be used. The swatch
  // is a root node of its own, so pick still works, and the frame material is kept alive by its
  // shared pointer.
  auto other = material("Other");
  auto& next = m.scene.create_node("Next").add_component<ColorSetter>();
  next.firstMaterial = {{other, "_Color"}};
  // The new setter hears nothing until it has started, so this frame must come before the pick.
  m.frames(1);
  m.pick("#FFFFFF", 1);
  EXPECT_EQ(m.frame->get_color("_Color"), (sv::Color{0.2f, 0.3f, 0.4f, 1}));
  EXPECT_EQ(other->get_color("_Color"), (sv::Color{1, 1, 1, 0.75f}));
  // One subscriber on each event means that the destroyed setter took back its three handlers. It
  // also shows that a setter subscribes to all three even when, like this one, it has just a first
  // slot to paint.
  EXPECT_EQ(m.c->OnFirstSet.size(), 1u);
  EXPECT_EQ(m.c->OnSecondSet.size(), 1u);
  EXPECT_EQ(m.c->OnThirdSet.size(), 1u);
}

// No category is chosen here: SetTexture goes to the third slot by itself, unlike SetColor.
TEST(ColorSetter, FabricReachesEverySlotThreeBindingAndANullTextureClearsThem) {
  Model m;
  m.frames(1);
  sv::LogCapture log;
  auto stripes = texture("Stripes");
  m.c->SetTexture(stripes);
  EXPECT_EQ(m.fabric->get_texture("_MainTex"), stripes);
  EXPECT_EQ(m.frame->get_texture("_DetailTex"), stripes);
  EXPECT_TRUE(log.contains("--> Instance_OnThirdSet"));
  m.c->SetTexture(nullptr);
  EXPECT_EQ(m.fabric->get_texture("_MainTex"), nullptr);
  // Clearing leaves the property on the material with an empty value. A null from get_texture
  // could not tell that from a property that was never set.
  EXPECT_TRUE(m.fabric->has_property("_MainTex"));
}

TEST(TextureSetter, InnerTexturePicksNeedATextureSetter) {
  Model m;
  m.frames(1);
  auto oak = texture("Oak");
  auto sprite = std::make_shared<sv::Sprite>();
  sprite->texture = oak;
  m.swatch->sprite = sprite;
  // Without a TextureSetter nothing listens: no material of the model changes.
  m.c->SetInnerTexture(m.swatch);
  for (auto* mat : {m.frame.get(), m.trim.get(), m.inner.get(), m.fabric.get(), m.wood.get()})
    EXPECT_TRUE(mat->textures().empty()) << mat->name;

  // Added to a product that is already running, so it too needs a frame before it hears a pick.
  // The pick before this one is not replayed to it.
  auto& ts = m.root->add_component<TextureSetter>();
  ts.thirdMaterial = {{m.wood, "_MainTex"}};
  m.frames(1);
  m.c->SetInnerTexture(m.swatch);
  EXPECT_EQ(m.wood->get_texture("_MainTex"), oak);
  EXPECT_EQ(m.fabric->get_texture("_MainTex"), nullptr);  // the fabric slot is not the inner one
  sv::destroy_immediate(m.root);
  EXPECT_TRUE(m.c->OnInnerTextureSet.empty());
}

// The thumbnails lie in "fab" and the full-size pictures in "fab_tex", matched by file name. A has
// a partner there and B has none. The files are empty, so textures are told apart by name and not
// by content.
TEST(TextureGroup, ThumbnailsPickTheirFullSizeTextureAndAMissingOneClearsTheFabric) {
  Model m;
  sv::test::TempDir content{"sv-colours-content"};
  for (const char* f : {"resources/fab/A.png", "resources/fab/B.jpg", "resources/fab/notes.txt",
                        "resources/fab_tex/A.png"})
    colourtest::write_file(content.path() / f, "");
  sv::set_content_root(content.path());
  ClearPackagedTemplates();
  sv::Node& row = m.scene.create_node("Stripes");
  row.add_component<sv::ui::ToggleGroup>();
  auto& group = row.add_component<sv::app::TextureGroup>();
  group.groupName = "fab";
  group.prefab.node = m.texture_swatch;
  m.frames(1);
  // The presses below index both children, so a wrong count has to stop the test here.
  ASSERT_EQ(row.child_count(), 2u);  // the pictures, not the other file
  EXPECT_EQ(row.child(0)->name(), "A");
  EXPECT_EQ(sv::app::swatches::PictureImage(*row.child(0))->sprite->name, "fab/A");

  press(*row.child(0));
  auto full = m.fabric->get_texture("_MainTex");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->name, "fab_tex/A");
  // A's texture is still in the slot from the first press, so the nulls below can come from this
  // press alone.
  press(*row.child(1));  // fab_tex/B is missing
  EXPECT_EQ(m.fabric->get_texture("_MainTex"), nullptr);
  EXPECT_EQ(m.frame->get_texture("_DetailTex"), nullptr);
}

TEST(TextureGroup, AMissingFolderShowsNoSwatches) {
  Model m;
  sv::Node& row = m.scene.create_node("Nothing");
  auto& group = row.add_component<sv::app::TextureGroup>();
  group.groupName = "fabrics/none-such";
  group.prefab.node = m.texture_swatch;
  m.frames(1);
  EXPECT_EQ(row.child_count(), 0u);
}

}  // namespace

}  // namespace sv::app

namespace sv::app {
namespace {

// A colour setter that loads with no material to paint says so, naming the missing fields.
TEST(ColorSetter, WithNoMaterialItWarnsNamingTheMissingFields) {
  // The bare pickers are used because the setter in Model comes with its bindings filled in. Both
  // components are left empty, and each warning lists just the fields its own type reads.
  Pickers p;
  sv::LogCapture log;
  p.scene.create_node("Bare").add_component<ColorSetter>();
  p.scene.create_node("BareInner").add_component<TextureSetter>();
  p.frames(1);
  EXPECT_TRUE(log.contains("ColorSetter on \"Bare\": no firstMaterial, secondMaterial or thirdMaterial")) << log.text();
  EXPECT_TRUE(log.contains("TextureSetter on \"BareInner\": no thirdMaterial")) << log.text();
  // The counterpart: a setter with bindings starts without the warning, watched by a capture of
  // its own.
  Model m;
  sv::LogCapture quiet;
  m.frames(1);
  EXPECT_FALSE(quiet.contains("paints nothing")) << quiet.text();
}

}  // namespace
}  // namespace sv::app
