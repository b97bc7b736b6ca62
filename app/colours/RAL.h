// RAL: the one colour table of the system, from RAL Classic key ("RAL" and the four digits
// of the colour number, compared exactly) to the screen colour that paints it ("#RRGGBB").
// Built once, never changed; every walk goes through it in ascending key order, which is the
// order it was filled in, so swatches appear in ascending colour number.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace sv::app {

struct item;

struct RalEntry {
  std::string key;    // "RAL9006"
  std::string value;  // "#A5A5A5"
};

class RAL {
 public:
  // The 213 entries in insertion (= ascending key) order.
  static const std::vector<RalEntry>& rals();
  // The colour text of "RAL" + ral (9006 -> "#A5A5A5"); a number the table lacks throws
  // std::out_of_range naming the key, as a dictionary lookup would.
  static const std::string& getHex(int ral);
  // The colour text of a key, or null when the table lacks it.
  static const std::string* find(std::string_view key);
};

// Is `key` offered in colour category `category` for the item? Category 1 reads the item's
// frameColors, 2 its innerColors; the entry "all" offers every key; any other category
// offers nothing.
bool RalOffered(const item& it, int category, std::string_view key);
// Does the slot's list of that category hold "all"?
bool RalOffersAll(const item& it, int category);
// "RAL" followed by the group number in decimal: the prefix a group's keys begin with.
std::string RalGroupPrefix(int groupNum);

}  // namespace sv::app
