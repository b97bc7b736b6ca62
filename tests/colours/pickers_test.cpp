// The RAL rows, their selectors and the texture pickers against the real controller.
#include <gtest/gtest.h>

#include <set>

#include "app/catalogue/records.h"
#include "app/colours/RAL.h"
#include "engine/core/color_text.h"
#include "engine/core/log.h"
#include "engine/render/image.h"
#include "tests/colours/colours_fixture.h"

namespace sv::app {

namespace {

using colourtest::Pickers;
using colourtest::press;

// One item and category with the outcome expected. Both arrays are indexed by group digit minus 1,
// so a swatch for RAL7016 counts at index 6.
struct RowCase {
  const char* name;
  std::vector<std::string> frameColors, innerColors;
  int category;
  std::array<int, 9> swatches;  // per group digit 1..9
  std::array<bool, 9> selectors;
};

constexpr std::array<int, 9> kNone{};
constexpr std::array<bool, 9> kHidden{};
// The full table by group; the nine numbers add up to 213, the size RalTable checks. Adding a
// colour to the table means changing this too.
constexpr std::array<int, 9> kEvery{30, 13, 25, 12, 25, 36, 38, 20, 14};
constexpr std::array<bool, 9> kShown{true, true, true, true, true, true, true, true, true};

// Counts and selectors are checked together, because a selector must be active exactly when its
// row has a swatch. In the first case RAL7016 gives index 6 and RAL9006 index 8 one swatch each,
// and the other seven selectors stay hidden.
TEST(RalRows, ShowWhatTheSlotOffers) {
  // Keys match exactly: lower case, an inner space, an extra digit or a missing prefix offers
  // nothing. The category picks the list, 1 for frameColors and 2 for innerColors, so "all" in the
  // frame list does not fill category 2. With RAL5010, RAL5012 and RAL6005 in the inner list,
  // index 4 gets two swatches and index 5 gets one.
  const RowCase cases[] = {
      {"two frame colours", {"RAL9006", "RAL7016"}, {}, 1,
       {0, 0, 0, 0, 0, 0, 1, 0, 1}, {false, false, false, false, false, false, true, false, true}},
      {"all", {"all"}, {}, 1, kEvery, kShown},
      {"all beside single keys", {"RAL9006", "all", "RAL7016"}, {}, 1, kEvery, kShown},
      {"empty inner colours", {"all"}, {}, 2, kNone, kHidden},
      {"keys the table lacks", {"RAL1234", "ral7016", "RAL 9006", "RAL70160", "7016"}, {}, 1, kNone, kHidden},
      {"a lacking key beside a known one", {"RAL9999", "RAL3000"}, {}, 1,
       {0, 0, 1, 0, 0, 0, 0, 0, 0}, {false, false, true, false, false, false, false, false, false}},
      {"inner slot reads innerColors", {"all"}, {"RAL5010", "RAL5012", "RAL6005"}, 2,
       {0, 0, 0, 0, 2, 1, 0, 0, 0}, {false, false, false, false, true, true, false, false, false}},
      {"no RAL slot in category 3", {"all"}, {"all"}, 3, kNone, kHidden},
  };
  for (const RowCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    // A new fixture for each case keeps swatches and selector flags of the previous case out of
    // the counts.
    Pickers p;
    p.it->frameColors = rc.frameColors;
    p.it->innerColors = rc.innerColors;
    p.frames(1);
    // No frame runs between this call and the checks, so the rows and selectors must be up to date
    // when it returns.
    p.c->SetColorCategory(rc.category);
    EXPECT_EQ(p.counts(), rc.swatches);
    EXPECT_EQ(p.shown(), rc.selectors);
  }
}

TEST(RalRows, SwatchesFollowTheTableWithItsColoursAndNumbers) {
  Pickers p;
  // RAL9010 is named both singly and through "all", yet the row must hold 14 swatches, not 15: the
  // table is walked once and each key is offered or not.
  p.it->frameColors = {"RAL9010", "all"};
  p.frames(1);
  p.c->SetColorCategory(1);
  sv::Node& row9 = p.rows[8]->node();
  ASSERT_EQ(row9.child_count(), 14u);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < row9.child_count(); ++i) names.push_back(row9.child(i)->name());
  EXPECT_EQ(names.front(), "RAL9001");
  EXPECT_EQ(names.back(), "RAL9023");
  // The names have equal length, so text order is also number order. The item listed RAL9010
  // first, which must not move it to the front.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  sv::Node* white = row9.find("RAL9010");
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(white->get_component<sv::ui::Image>()->color, (sv::Color{1, 1, 1, 1}));
  // The caption is the key without its RAL prefix.
  EXPECT_EQ(white->find("Label")->get_component<sv::ui::Text>()->text, "9010");
  // Every swatch's toggle is in its row's group, so the picked one is the marked one.
  auto* group = row9.get_component<sv::ui::ToggleGroup>();
  // A toggle that failed to join the group would keep its mark when another swatch is picked. None
  // may be on after a build, since nothing has been pressed.
  EXPECT_EQ(group->toggles().size(), 14u);
  for (auto& t : group->toggles()) EXPECT_FALSE(t->is_on());
  sv::Node* anthracite = p.rows[6]->node().find("RAL7016");
  ASSERT_NE(anthracite, nullptr);
  EXPECT_EQ(anthracite->get_component<sv::ui::Image>()->color, *sv::parse_html_color("#293133"));
}

TEST(RalRows, SwitchingCategoryRebuildsEveryRow) {
  Pickers p;
  p.it->frameColors = {"all"};
  p.it->innerColors = {"RAL5010"};
  p.frames(1);
  p.c->SetColorCategory(1);
  ASSERT_EQ(p.counts(), kEvery);
  // Holds a Ref to each of the 213 old swatches, as a Ref tests false once its node is destroyed
  // while a plain pointer would dangle.
  std::vector<sv::Ref<sv::Node>> before;
  for (auto* r : p.rows)
    for (std::size_t i = 0; i < r->node().child_count(); ++i) before.emplace_back(r->node().child(i));

  p.c->SetColorCategory(2);
  // Only RAL5010 is offered in the inner slot, so index 4 keeps one swatch and the other rows must
  // be emptied.
  EXPECT_EQ(p.counts(), (std::array<int, 9>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(p.shown(), (std::array<bool, 9>{false, false, false, false, true, false, false, false, false}));
  // The old swatches are gone at once, not at the end of the frame.
  for (auto& n : before) EXPECT_FALSE(n) << "a swatch of category 1 survived";

  p.c->SetColorCategory(1);
  EXPECT_EQ(p.counts(), kEvery);  // rebuilt, not added to
  EXPECT_EQ(p.shown(), kShown);
}

// All nine rows share one parent, so switching off the parent of row 0 hides them all. The refresh
// comes while they are hidden and their first start comes later; if the start added to the
// swatches already built, row 1 would hold 60 instead of 30.
TEST(RalRows, ARowRefreshedBeforeItFirstStartsIsBuiltOnce) {
  Pickers p;
  p.it->frameColors = {"all"};
  // The colour sheet is hidden until its button opens it, after the button's SetColorCategory.
  p.rows[0]->node().parent()->set_active(false);
  p.c->SetColorCategory(1);
  p.rows[0]->node().parent()->set_active(true);
  p.frames(2);
  EXPECT_EQ(p.counts(), kEvery);
}

TEST(RalRows, APressedSwatchPaintsWithTheColourItShowsInTheCurrentSlot) {
  Pickers p;
  p.it->frameColors = {"RAL9006", "RAL7016"};
  p.it->innerColors = {"RAL9006"};
  p.frames(1);
  std::vector<std::string> got;
  // Both slots write to one list with a prefix, so a pick that reached the wrong slot, or both,
  // would show in the final comparison.
  p.c->OnFirstSet.add(&got, "first", [&](sv::Color c) { got.push_back("first " + sv::to_string(c)); });
  p.c->OnSecondSet.add(&got, "second", [&](sv::Color c) { got.push_back("second " + sv::to_string(c)); });
  p.c->SetColorCategory(1);
  sv::Node* grey = p.rows[8]->node().find("RAL9006");
  ASSERT_NE(grey, nullptr);
  press(*grey);
  // The handler reads the image when pressed.
  grey->get_component<sv::ui::Image>()->color = sv::Color{1, 0, 0, 0.5f};
  press(*grey);
  // This rebuilds the rows and destroys the swatch that grey points to, so the next press looks it
  // up again by name.
  p.c->SetColorCategory(2);
  press(*p.rows[8]->node().find("RAL9006"));
  // 165 / 255 prints as 0.647. The second entry is the colour set on the image after the build,
  // alpha included, and the third is back at the table's colour because the swatch is new.
  EXPECT_EQ(got, (std::vector<std::string>{"first RGBA(0.647, 0.647, 0.647, 1.000)",
                                           "first RGBA(1.000, 0.000, 0.000, 0.500)",
                                           "second RGBA(0.647, 0.647, 0.647, 1.000)"}));
}

TEST(RalRows, NothingToShowBeforeAnItemIsSelected) {
  Pickers p;
  // Cleared before the first frame, so both the components' start and the later category change
  // have to cope with a null item.
  p.c->item = nullptr;
  p.frames(1);
  p.c->SetColorCategory(1);
  EXPECT_EQ(p.counts(), kNone);
  EXPECT_EQ(p.shown(), kHidden);
}

TEST(RalRows, AMissingSwatchTemplateIsLoggedAndBuildsNothing) {
  Pickers p;
  p.it->frameColors = {"all"};
  // Index 6 is the row of group 7; the other rows keep their template.
  p.rows[6]->prefab.node = nullptr;
  // Must exist before the frame, since the rows build and log in their first start; no
  // SetColorCategory is called here.
  sv::LogCapture log;
  p.frames(1);
  EXPECT_TRUE(log.contains("RalGroup.prefab")) << log.text();
  EXPECT_EQ(p.rows[6]->node().child_count(), 0u);
  EXPECT_EQ(p.rows[8]->node().child_count(), 14u);  // the other rows go on
}

// ---- texture pickers ----

struct TexturePickers : Pickers {
  sv::test::TempDir content{"sv-colours-content"};
  // Runs after the base constructor but before any frame, so the content root is in place when the
  // rows first start.
  TexturePickers() {
    // Empty picture files: without a decoder the sprites keep their names and no pixels.
    for (const char* f : {"resources/fab/A.png", "resources/fab/B.png", "resources/fab_tex/A.png",
                          "resources/wood/Oak.png", "resources/wood/Ash.png"})
      colourtest::write_file(content.path() / f, "");
    sv::set_content_root(content.path());
    ClearPackagedTemplates();
  }
};

TEST(TexturePickers, InnerRowIsHiddenInTheFrameSlotAndFilledInTheInnerSlot) {
  TexturePickers p;
  p.it->innerTexture = true;
  // With innerTexture set, innerColors holds picture names in place of RAL keys. The last one has
  // no file behind it.
  p.it->innerColors = {"wood/Oak", "wood/Ash", "wood/Missing"};
  p.frames(1);
  p.c->SetColorCategory(1);
  EXPECT_FALSE(p.inner_container->active_self());
  EXPECT_EQ(p.inner->node().child_count(), 0u);

  p.c->SetColorCategory(2);
  EXPECT_TRUE(p.inner_container->active_self());
  // The missing picture still takes a place, so the swatches stay in step with the item's list.
  ASSERT_EQ(p.inner->node().child_count(), 3u);
  // The node is named after the last part of the path, while the sprite keeps the whole name,
  // wood/Oak.
  EXPECT_EQ(p.inner->node().child(0)->name(), "Oak");
  auto* picture = sv::app::swatches::PictureImage(*p.inner->node().child(0));
  ASSERT_TRUE(picture && picture->sprite);
  EXPECT_EQ(picture->sprite->name, "wood/Oak");
  // A name with no packaged picture gives an empty swatch.
  EXPECT_EQ(sv::app::swatches::PictureImage(*p.inner->node().child(2))->sprite, nullptr);

  std::vector<std::string> got;
  p.c->OnInnerTextureSet.add(&got, "inner", [&](std::shared_ptr<sv::Texture> t) { got.push_back(t ? t->name : "null"); });
  press(*p.inner->node().child(1));
  // The handler receives the texture under its full name, not the swatch's short one.
  EXPECT_EQ(got, std::vector<std::string>{"wood/Ash"});

  // Going back to the frame slot must empty the row as well as hide its container.
  p.c->SetColorCategory(1);
  EXPECT_FALSE(p.inner_container->active_self());
  EXPECT_EQ(p.inner->node().child_count(), 0u);
}

// The names are present but the item's innerTexture flag is off, and the flag decides.
TEST(TexturePickers, InnerRowStaysHiddenForItemsWithoutInnerTextures) {
  TexturePickers p;
  p.it->innerTexture = false;
  p.it->innerColors = {"wood/Oak"};
  p.frames(1);
  p.c->SetColorCategory(2);
  EXPECT_FALSE(p.inner_container->active_self());
  EXPECT_EQ(p.inner->node().child_count(), 0u);
  // A category other than 1 or 2 leaves the container as it was, and builds nothing.
  p.it->innerTexture = true;
  // Shown by hand first: the container was hidden by category 2, so without this an untouched
  // container could not be told from one that was hidden again.
  p.inner_container->set_active(true);
  p.c->SetColorCategory(3);
  EXPECT_TRUE(p.inner_container->active_self());
  EXPECT_EQ(p.inner->node().child_count(), 0u);
}

TEST(TexturePickers, ItemListOrAllTexturesPanel) {
  TexturePickers p;
  // The list sits two levels below ItemList, the node that gets shown or hidden, in the same shape
  // as the inner row.
  sv::Node& list_container = p.scene.create_node("ItemList");
  sv::Node& viewport = p.scene.create_node("Viewport", &list_container);
  sv::Node& items = p.scene.create_node("Items", &viewport);
  items.add_component<sv::ui::ToggleGroup>();
  auto& list = items.add_component<sv::app::textiltextureGroup>();
  list.prefab.node = p.texture_swatch;
  sv::Node& all_panel = p.scene.create_node("AllTextures");
  list.allTexturesPanel = &all_panel;
  p.frames(1);
  EXPECT_EQ(items.child_count(), 0u);  // nothing until the interface refreshes it

  // Changing the item alone does not touch the list; Refresh reads the names and also decides
  // which of the two panels is active.
  p.it->textures = {"fab_tex/A", "fab/B"};
  list.Refresh();
  EXPECT_TRUE(list_container.active_self());
  EXPECT_FALSE(all_panel.active_self());
  ASSERT_EQ(items.child_count(), 2u);
  std::vector<std::string> got;
  p.c->OnThirdSet.add(&got, "third", [&](std::shared_ptr<sv::Texture> t) { got.push_back(t ? t->name : "null"); });
  // The picture's own texture is the fabric.
  press(*items.child(0));
  press(*items.child(1));
  // The names arrive just as the item gave them: fab/B is not turned into a fab_tex name.
  EXPECT_EQ(got, (std::vector<std::string>{"fab_tex/A", "fab/B"}));

  // The literal "all" switches from the item's list to the panel. One swatch left, not three,
  // shows that the two earlier ones were removed.
  p.it->textures = {"all"};
  list.Refresh();
  EXPECT_FALSE(list_container.active_self());
  EXPECT_TRUE(all_panel.active_self());
  EXPECT_EQ(items.child_count(), 1u);  // the "all" entry's swatch, in the hidden list
}

}  // namespace

}  // namespace sv::app
