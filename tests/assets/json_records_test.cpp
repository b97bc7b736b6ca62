/*
 * Checks the mapping between JSON text and plain structs that list their fields once, for reading
 * and writing alike. Text is parsed into a document, the document is read into a record by field
 * name, and records are written back in the order of the list. The structs below cover nesting,
 * optional values, maps, enums and a member left out on purpose. Much of the rest pins down the
 * error messages, which name the source, the path to the bad value or the position in the text.
 */
#include "engine/assets/json_records.h"

#include <gtest/gtest.h>

#include "engine/assets/json.h"
#include "tests/support/temp_dir.h"

namespace sv {
namespace {

// The catalogue's shape: groups nest, items are leaves, a run-time back link is not listed.
struct Item {
  std::string name;
  std::string directory;
  bool width = false;
  int minWidth = 0;
  int maxWidth = 0;
  float scale = 0;
  std::vector<std::string> frameColors;
  // Compares the float exactly too, so the values in these tests must survive reading and writing
  // without any rounding.
  bool operator==(const Item&) const = default;
  // The order of this list is the order in which the keys are written.
  static constexpr auto record_fields() {
    return std::tuple{field("name", &Item::name),         field("directory", &Item::directory),
                      field("width", &Item::width),       field("minWidth", &Item::minWidth),
                      field("maxWidth", &Item::maxWidth), field("scale", &Item::scale),
                      field("frameColors", &Item::frameColors)};
  }
};

struct Group {
  std::string name;
  std::vector<Group> groups;
  std::vector<Item> items;
  // Left out of record_fields, so it is neither read nor written and stays null after reading.
  Group* parentGroup = nullptr;
  // Written by hand to leave parentGroup out: a defaulted comparison would compare the pointers,
  // and equal trees could then differ.
  bool operator==(const Group& o) const { return name == o.name && groups == o.groups && items == o.items; }
  static constexpr auto record_fields() {
    return std::tuple{field("name", &Group::name), field("groups", &Group::groups), field("items", &Group::items)};
  }
};

// A type described from outside, with the less common member types.
enum class Mode : int { off = 0, on = 1 };
struct Extras {
  std::optional<int> limit;
  std::map<std::string, int> counts;
  std::uint64_t size = 0;
  double ratio = 0;
  Mode mode = Mode::off;
  std::vector<std::vector<int>> grid;
  bool operator==(const Extras&) const = default;
};

}  // namespace

// A specialisation has to be declared in a namespace that encloses the template, which an unnamed
// namespace inside it does not. That is why the unnamed namespace closes above and opens again
// below.
template <>
struct RecordFields<Extras> {
  static constexpr auto fields =
      std::tuple{field("limit", &Extras::limit), field("counts", &Extras::counts), field("size", &Extras::size),
                 field("ratio", &Extras::ratio), field("mode", &Extras::mode),     field("grid", &Extras::grid)};
};

namespace {

TEST(JsonRecords, ReadsNestedCatalogue) {
  const char* text = R"({
    "name": "root",
    "items": [{"name": "Arm", "directory": "awnings", "width": true, "minWidth": 150, "maxWidth": 600,
               "scale": 0.5, "frameColors": ["RAL9006", "all"]}],
    "groups": [{"name": "Blinds", "groups": [{"name": "Textile", "items": [{"name": "Zebra"}]}]}]
  })";
  auto g = from_json_text<Group>(text, "menu.json");
  ASSERT_TRUE(g.ok()) << g.error().message;
  EXPECT_EQ(g->name, "root");
  ASSERT_EQ(g->items.size(), 1u);
  // 0.5 has an exact binary form, so comparing the float for equality is sound here.
  EXPECT_EQ(g->items[0], (Item{"Arm", "awnings", true, 150, 600, 0.5f, {"RAL9006", "all"}}));
  ASSERT_EQ(g->groups.size(), 1u);
  EXPECT_EQ(g->groups[0].name, "Blinds");
  EXPECT_TRUE(g->groups[0].items.empty());
  ASSERT_EQ(g->groups[0].groups.size(), 1u);
  EXPECT_EQ(g->groups[0].groups[0].items[0].name, "Zebra");
  EXPECT_EQ(g->groups[0].parentGroup, nullptr);
}

TEST(JsonRecords, UnknownKeysIgnoredAbsentAndNullKeysEmpty) {
  // Unlisted keys may hold any kind of value, even a nested one, and are skipped. A listed key set
  // to null leaves the member at its default.
  auto g = from_json_text<Group>(
      R"({"name": "g", "parentGroup": {"x": 1}, "imgName": 5, "future": [1, {"a": null}],
          "items": [{"name": null, "minWidth": null, "unknown": true}]})");
  ASSERT_TRUE(g.ok()) << g.error().message;
  EXPECT_TRUE(g->groups.empty());
  ASSERT_EQ(g->items.size(), 1u);
  EXPECT_EQ(g->items[0], Item{});

  auto empty = from_json_text<Group>("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, Group{});
}

TEST(JsonRecords, WrongTypeNamesThePath) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Paths count from 0, so the second item is items[1]. Nothing is converted quietly: "150" is no
  // integer, 1 is no boolean, and 1.5 is not cut to 1. Ranges are those of the member's type:
  // 3000000000 is above the int limit of 2147483647, and 1e300 fits a double but not a float.
  const Case cases[] = {
      {R"({"groups": [{"items": [{}, {"minWidth": "150"}]}]})",
       "menu.json: groups[0].items[1].minWidth: expected an integer, got string"},
      {R"({"items": [{"minWidth": 1.5}]})", "menu.json: items[0].minWidth: expected a whole number, got 1.5"},
      {R"({"items": [{"minWidth": 3000000000}]})",
       "menu.json: items[0].minWidth: integer 3000000000 out of range -2147483648..2147483647"},
      {R"({"items": [{"width": 1}]})", "menu.json: items[0].width: expected a boolean, got 1"},
      {R"({"items": [{"frameColors": ["RAL1000", 7]}]})", "menu.json: items[0].frameColors[1]: expected a string, got 7"},
      {R"({"items": {"name": "x"}})", "menu.json: items: expected an array, got object"},
      {R"({"items": [{"scale": 1e300}]})", "menu.json: items[0].scale: number 1e+300 out of range for float"},
      {R"([{"name": "root"}])", "menu.json: top level: expected an object, got array"},
  };
  for (const auto& c : cases) {
    auto r = from_json_text<Group>(c.text, "menu.json");
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind, ErrorKind::parse);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(JsonRecords, WholeFloatsReadAsIntegers) {
  // A decimal point alone does no harm, since 150.0 is a whole number. The other value is the
  // lowest an int can hold.
  auto r = from_json_text<Item>(R"({"minWidth": 150.0, "maxWidth": -2147483648})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->minWidth, 150);
  EXPECT_EQ(r->maxWidth, -2147483648);
  // The member is unsigned, so -1 falls just below its range instead of wrapping round to a huge
  // number.
  auto neg = from_json_text<Extras>(R"({"size": -1})", "x");
  ASSERT_FALSE(neg.ok());
  EXPECT_EQ(neg.error().message, "x: size: integer -1 out of range 0..18446744073709551615");
}

TEST(JsonRecords, MalformedAndTruncatedTextGivesPosition) {
  struct Case {
    const char* text;
    const char* expect;
  };
  const Case cases[] = {
      {"{\"name\": \"a\",\n  \"items\": [}\n", "menu.json: malformed JSON at line 2, column 13 (byte 26): "},
      {"{\"name\": tru}", "menu.json: malformed JSON at line 1, column 13 (byte 12): "},
      {"{\"name\": \"a\"} x", "menu.json: malformed JSON at line 1, column 15 (byte 14): "},
      {"{\"name\": \"a\",\n \"items\": [", "menu.json: truncated JSON at line 2, column 12 (byte 25): "},
      {"{\"name\": \"unterminated", "menu.json: truncated JSON at line 1, column 23 (byte 22): "},
      {"", "menu.json: truncated JSON at line 1, column 1 (byte 0): "},
  };
  for (const auto& c : cases) {
    auto r = from_json_text<Group>(c.text, "menu.json");
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind, ErrorKind::parse);
    // rfind with position 0 matches only at the very start, so this is a prefix test. The reason
    // that follows the prefix has to be there, but its wording is left open.
    EXPECT_EQ(r.error().message.rfind(c.expect, 0), 0u) << r.error().message;
    EXPECT_GT(r.error().message.size(), std::string(c.expect).size()) << "no reason given: " << r.error().message;
  }
}

TEST(JsonRecords, DeepNestingIsRefusedNotRecursed) {
  // The first 256 brackets are accepted; the 257th, at byte 256, goes over the limit. The parser
  // stops there, so the length of the input can't exhaust the stack.
  std::string deep(100000, '[');
  auto r = parse_json(deep, "deep.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "deep.json: JSON nested deeper than 256 levels at line 1, column 257 (byte 256)");
  std::string groups;
  // Each round opens an object and an array, two levels, so the limit is passed in round 129 of
  // 300.
  for (int i = 0; i < 300; ++i) groups += "{\"groups\":[";
  EXPECT_FALSE(from_json_text<Group>(groups).ok());
}

TEST(JsonRecords, WritesBackInFieldOrderAndRoundTrips) {
  Group root{"root", {Group{"sub", {}, {Item{"Zebra", "", false, 0, 0, 0.1f, {}}}, nullptr}},
             {Item{"Arm", "awnings", true, 150, 600, 0.5f, {"RAL9006"}}}, nullptr};
  // An indent of -1 writes everything on one line, which the exact text comparison below relies
  // on.
  std::string text = to_json_text(root, -1);
  // The 50 characters end with the empty "groups" of the inner group: empty lists are written out,
  // unlike empty optionals.
  EXPECT_EQ(text.substr(0, 50), R"({"name":"root","groups":[{"name":"sub","groups":[])");
  EXPECT_NE(text.find(R"("scale":0.1,)"), std::string::npos) << text;  // not 0.10000000149011612
  auto back = from_json_text<Group>(text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, root);
}

TEST(JsonRecords, OptionalMapEnumAndNestedVectors) {
  // The size is the largest 64-bit unsigned value, which a double or a signed integer could not
  // carry exactly. The whole number 2 is accepted for a double, and the enum is read from its
  // number.
  auto e = from_json_text<Extras>(
      R"({"counts": {"a": 1, "b c": 2}, "size": 18446744073709551615, "ratio": 2, "mode": 1,
          "grid": [[1, 2], [], [3]]})");
  ASSERT_TRUE(e.ok()) << e.error().message;
  EXPECT_FALSE(e->limit.has_value());
  EXPECT_EQ(e->counts, (std::map<std::string, int>{{"a", 1}, {"b c", 2}}));
  EXPECT_EQ(e->size, 18446744073709551615ull);
  EXPECT_EQ(e->ratio, 2.0);
  EXPECT_EQ(e->mode, Mode::on);
  EXPECT_EQ(e->grid, (std::vector<std::vector<int>>{{1, 2}, {}, {3}}));
  EXPECT_EQ(to_json_text(*e, -1).find("limit"), std::string::npos);  // an empty optional is not written
  e->limit = 4;
  EXPECT_EQ(*from_json_text<Extras>(to_json_text(*e)), *e);

  auto bad = from_json_text<Extras>(R"({"counts": {"b c": "x"}})", "e");
  ASSERT_FALSE(bad.ok());
  // Map keys may contain spaces or dots, so in a path they are quoted in brackets and not joined
  // with a dot.
  EXPECT_EQ(bad.error().message, R"(e: counts["b c"]: expected an integer, got string)");
}

struct Version {
  int version = 0;
  static constexpr auto record_fields() { return std::tuple{field("version", &Version::version)}; }
};

TEST(JsonRecords, VersionAnswer) {
  EXPECT_EQ(from_json_text<Version>(R"({"version": 7})")->version, 7);
  // An answer without the key reads as version 0, while an error page in HTML is a failure.
  // Callers can tell the two apart only by checking the result.
  EXPECT_EQ(from_json_text<Version>("{}")->version, 0);
  EXPECT_FALSE(from_json_text<Version>("<html>502</html>").ok());
}

TEST(JsonRecords, DocumentWrapperAndFiles) {
  auto doc = parse_json(R"({"version": 3, "other": [1]})");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ((*doc)["other"][0], 1);
  EXPECT_EQ(from_json_value<Version>(*doc)->version, 3);
  EXPECT_EQ(to_json_value(Version{9})["version"], 9);

  test::TempDir dir;
  // A missing file keeps its own kind and does not turn into a parse error.
  EXPECT_EQ(read_json_file<Version>(dir / "missing.json").error().kind, ErrorKind::not_found);
  ASSERT_TRUE(write_json_file(dir / "v.json", Version{12}).ok());
  EXPECT_EQ(read_json_file<Version>(dir / "v.json")->version, 12);
  test::write_text(dir / "bad.json", "{\"version\": \"x\"}");
  auto bad = read_json_file<Version>(dir / "bad.json");
  ASSERT_FALSE(bad.ok());
  // When reading from a file, its full path takes the place of the source name in the message.
  EXPECT_NE(bad.error().message.find((dir / "bad.json").string() + ": version: expected an integer"), std::string::npos)
      << bad.error().message;
}

TEST(JsonRecords, InvalidUtf8FromCodeIsWrittenNotThrown) {
  Item i;
  // The byte 0xff can't occur in valid UTF-8.
  i.name = "bad \xff byte";
  std::string text = to_json_text(i);
  auto back = from_json_text<Item>(text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  // The bad byte comes back as U+FFFD, the replacement character, whose UTF-8 form is EF BF BD.
  // The text around it is kept.
  EXPECT_EQ(back->name, "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace sv
