// Any text given to the record reader either fills the records or gives a parse error; what
// it fills must survive writing and reading back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/json.h"
#include "engine/assets/json_records.h"

namespace {

struct Item {
  std::string name;
  bool width = false;
  int minWidth = 0;
  float scale = 0;
  double ratio = 0;
  std::vector<std::string> frameColors;
  bool operator==(const Item&) const = default;
  // Pairs a JSON key with the member it fills. A member added to the struct but not listed here
  // would keep its default on both sides, so the round trip could not notice it.
  static constexpr auto record_fields() {
    return std::tuple{sv::field("name", &Item::name),   sv::field("width", &Item::width),
                      sv::field("minWidth", &Item::minWidth), sv::field("scale", &Item::scale),
                      sv::field("ratio", &Item::ratio), sv::field("frameColors", &Item::frameColors)};
  }
};

struct Group {
  std::string name;
  std::vector<Group> groups;
  std::vector<Item> items;
  std::optional<std::int64_t> id;
  std::map<std::string, std::vector<std::uint32_t>> tables;
  // Nested groups are compared through this same operator, so a difference at any depth counts. A
  // new member has to be added here by hand, unlike in Item, where the comparison is defaulted.
  bool operator==(const Group& o) const {
    return name == o.name && groups == o.groups && items == o.items && id == o.id && tables == o.tables;
  }
  static constexpr auto record_fields() {
    return std::tuple{sv::field("name", &Group::name), sv::field("groups", &Group::groups),
                      sv::field("items", &Group::items), sv::field("id", &Group::id),
                      sv::field("tables", &Group::tables)};
  }
};

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

template <class T>
void round_trip(std::string_view text) {
  auto r = sv::from_json_text<T>(text, "input");
  if (!r) {
    // With start 0, rfind can match only at the front, so this is a prefix test: the message must
    // begin with the source name given to the reader.
    if (r.error().kind != sv::ErrorKind::parse || r.error().message.rfind("input: ", 0) != 0)
      fail("error without kind parse or source", r.error().message);
    return;
  }
  for (int indent : {-1, 2}) {
    std::string written = sv::to_json_text(*r, indent);
    auto back = sv::from_json_text<T>(written, "written");
    if (!back) fail("written text does not read back", back.error().message + "\n" + written);
    // Floats are compared with ==, so a NaN in scale or ratio would fail here even if it came back
    // as written.
    if (!(*back == *r)) fail("round trip changed the record", written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = sv::parse_json(text, "input");
  // The records are dropped; this only runs the step from an already parsed document to a Group.
  if (doc) (void)sv::from_json_value<Group>(*doc);
  round_trip<Group>(text);
  round_trip<std::vector<Item>>(text);
  round_trip<std::map<std::string, int>>(text);
  return 0;
}
