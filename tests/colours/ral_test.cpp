// The RAL table and the colour texts it is read through.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/catalogue/records.h"
#include "app/colours/RAL.h"
#include "engine/core/color_text.h"

namespace sv::app {

namespace {

using sv::app::RAL;

// Walks the table in its stored order, which is also the order in which the rows lay out their
// swatches.
TEST(RalTable, HoldsEveryColourOnceInAscendingKeyOrderWithTheGroupSizes) {
  const auto& t = RAL::rals();
  ASSERT_EQ(t.size(), 213u);
  std::map<char, int> per_group;
  for (std::size_t i = 0; i < t.size(); ++i) {
    SCOPED_TRACE(t[i].key);
    // Checked before the key is cut up, so key[3] below is in range; a fatal failure here ends the
    // test.
    ASSERT_EQ(t[i].key.size(), 7u);
    EXPECT_EQ(t[i].key.substr(0, 3), "RAL");
    ASSERT_EQ(t[i].value.size(), 7u);
    EXPECT_EQ(t[i].value[0], '#');
    // Upper-case hexadecimal, as the screen colours are written.
    for (char ch : t[i].value.substr(1)) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'));
    // Strictly less between neighbours proves both the order and that no key occurs twice.
    if (i > 0) EXPECT_LT(t[i - 1].key, t[i].key);
    // The fourth character is the group digit, so RAL7016 counts under '7'.
    ++per_group[t[i].key[3]];
  }
  const std::map<char, int> expected{{'1', 30}, {'2', 13}, {'3', 25}, {'4', 12}, {'5', 25},
                                     {'6', 36}, {'7', 38}, {'8', 20}, {'9', 14}};
  // Comparing whole maps also fails on a group digit outside 1 to 9, which checking nine counts
  // would miss.
  EXPECT_EQ(per_group, expected);
  EXPECT_EQ(t.front().key, "RAL1000");
  EXPECT_EQ(t.back().key, "RAL9023");
}

TEST(RalTable, LooksUpByNumberAndByExactKey) {
  EXPECT_EQ(RAL::getHex(9006), "#A5A5A5");
  EXPECT_EQ(RAL::getHex(7016), "#293133");
  EXPECT_EQ(RAL::getHex(9010), "#FFFFFF");
  EXPECT_EQ(RAL::getHex(1000), "#BEBD7F");
  // A number the table lacks is the dictionary's key-not-found error, naming the key.
  try {
    RAL::getHex(1234);
    ADD_FAILURE() << "no error for RAL1234";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("RAL1234"), std::string::npos) << e.what();
  }
  // A negative number must not lose its sign and come back as the colour of RAL9006.
  EXPECT_THROW(RAL::getHex(-9006), std::out_of_range);
  ASSERT_NE(RAL::find("RAL6038"), nullptr);
  EXPECT_EQ(*RAL::find("RAL6038"), "#00BB2D");
  // Unlike getHex, find reports an absent key with a null pointer. The texts differ from real keys
  // by case, a space, an extra digit, a lacking prefix or a number not in the table.
  for (const char* absent : {"ral9006", "RAL 9006", "RAL90060", "9006", "", "RAL1008"}) EXPECT_EQ(RAL::find(absent), nullptr) << absent;
}

// Category 1 reads the two frame keys and category 2 reads "all", so RAL9010 is refused in the
// first and offered in the second. Categories 0 and 3 have no list and offer nothing.
TEST(RalTable, OfferedTestReadsTheSlotOfTheCategory) {
  item it;
  it.frameColors = {"RAL9006", "RAL7016"};
  it.innerColors = {"all"};
  struct Case {
    int category;
    const char* key;
    bool offered;
  } cases[] = {
      {1, "RAL9006", true},  {1, "RAL7016", true}, {1, "RAL9010", false}, {1, "ral9006", false},
      {2, "RAL9010", true},  {2, "RAL1234", true},  // "all" passes any text; the table walk filters
      {0, "RAL9006", false}, {3, "RAL9006", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sv::app::RalOffered(it, c.category, c.key), c.offered) << c.category << " " << c.key;
  EXPECT_FALSE(sv::app::RalOffersAll(it, 1));
  EXPECT_TRUE(sv::app::RalOffersAll(it, 2));
  EXPECT_EQ(sv::app::RalGroupPrefix(7), "RAL7");
}

TEST(ColorText, ParsesHashColoursAndRefusesAnythingElse) {
  auto grey = sv::parse_html_color("#A5A5A5");
  ASSERT_TRUE(grey);
  EXPECT_FLOAT_EQ(grey->r, 165 / 255.0f);
  EXPECT_FLOAT_EQ(grey->g, 165 / 255.0f);
  EXPECT_FLOAT_EQ(grey->b, 165 / 255.0f);
  EXPECT_FLOAT_EQ(grey->a, 1.0f);
  auto mixed = sv::parse_html_color("#0aFf80");
  ASSERT_TRUE(mixed);
  // Digits of either case are read: 0a is 10, Ff is 255 and 80 is 128. With no fourth pair, alpha
  // is 1.
  EXPECT_EQ(*mixed, (sv::Color{10 / 255.0f, 1.0f, 128 / 255.0f, 1.0f}));
  auto with_alpha = sv::parse_html_color("#00000080");
  ASSERT_TRUE(with_alpha);
  EXPECT_FLOAT_EQ(with_alpha->a, 128 / 255.0f);
  // Only six or eight digits pass, so five and seven are refused, as are a missing hash, a letter
  // beyond F and a space anywhere.
  for (const char* bad : {"", "#", "A5A5A5", "#A5A5A", "#A5A5A5A", "#G5A5A5", "# A5A5A", "#A5A5A5 "})
    EXPECT_FALSE(sv::parse_html_color(bad)) << '"' << bad << '"';
  EXPECT_EQ(sv::to_string(sv::Color{165 / 255.0f, 165 / 255.0f, 165 / 255.0f, 0.75f}), "RGBA(0.647, 0.647, 0.647, 0.750)");
}

}  // namespace

}  // namespace sv::app
