// The nesting scan against a byte-by-byte reading of the same text, on text that puts
// quotes, escapes and brackets on both sides of every 64-byte block edge.
#include "engine/assets/gltf/json_depth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

int reference_depth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

int scan(const std::string& text, int limit) {
  return sv::gltf::json_depth({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, limit);
}

TEST(JsonDepth, AgreesWithAByteByByteReadingAcrossBlockEdges) {
  const struct {
    const char* what;
    std::string text;
    int depth;
  } cases[] = {
      {"empty", "", 0},
      {"flat object", R"({"a":1,"b":[1,2,3]})", 2},
      {"brackets in a string", "{\"s\":\"" + std::string(200, '[') + "\"}", 1},
      {"escaped quote keeps the string open", "{\"s\":\"say \\\"" + std::string(100, '[') + "\"}", 1},
      {"escaped backslash closes it", "[\"C:\\\\\"," + std::string(30, '[') + std::string(30, ']') + "]", 31},
      {"string open across a block edge", std::string(60, ' ') + "[\"" + std::string(70, '{') + "\"]", 1},
      {"escape as the last byte of a block", std::string(61, ' ') + "[\"\\\"[[[\"]", 1},
      {"deep after long text", std::string(1000, ' ') + std::string(90, '[') + std::string(90, ']'), 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reference_depth(c.text), c.depth);
    EXPECT_EQ(scan(c.text, 1000), c.depth);
  }

  std::mt19937 rng(7);
  const std::string alphabet = "\"\\[]{} a1,:";
  // Half the texts have no backslash, so that whole blocks take the fast way.
  std::discrete_distribution<int> with_escapes({6, 2, 5, 4, 3, 2, 12, 10, 6, 4, 3});
  std::discrete_distribution<int> without({6, 0, 5, 4, 3, 2, 12, 10, 6, 4, 3});
  for (int round = 0; round < 3000; ++round) {
    std::string text(std::uniform_int_distribution<int>(0, 400)(rng), ' ');
    auto& pick = round % 2 ? with_escapes : without;
    for (char& ch : text) ch = alphabet[static_cast<std::size_t>(pick(rng))];
    const int want = reference_depth(text);
    for (int limit : {2, 8, 1000}) {
      const int got = scan(text, limit);
      // Past the limit only "too deep" is promised, not by how much.
      ASSERT_EQ(std::min(got, limit + 1), std::min(want, limit + 1)) << "limit " << limit << " in: " << text;
    }
  }
}

}  // namespace
