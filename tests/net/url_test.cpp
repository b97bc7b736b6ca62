/*
 * Runs a table of inputs through encode_segment and encode_path, whose expected results differ
 * only in that the path form keeps "/".
 */
#include "engine/net/url.h"

#include <gtest/gtest.h>

namespace {

TEST(Url, EncodesEverythingButUnreservedBytesSegmentBySegment) {
  struct Case {
    const char* in;
    const char* segment;  // encode_segment
    const char* path;     // encode_path
  };
  const Case cases[] = {
      {"samples", "samples", "samples"},
      {"Arm awning", "Arm%20awning", "Arm%20awning"},
      {"a-b_c.d~e", "a-b_c.d~e", "a-b_c.d~e"},
      {"awnings/arm 2", "awnings%2Farm%202", "awnings/arm%202"},
      {"100%", "100%25", "100%25"},  // literal: a "%" is no escape
      {"a?b#c", "a%3Fb%23c", "a%3Fb%23c"},
      {"ünï", "%C3%BCn%C3%AF", "%C3%BCn%C3%AF"},
      {"", "", ""},
  };
  // Non-ASCII text is encoded per UTF-8 byte: "ü" is C3 BC, giving %C3%BC. A failure prints its
  // input.
  for (const Case& c : cases) {
    EXPECT_EQ(sv::net::encode_segment(c.in), c.segment) << c.in;
    EXPECT_EQ(sv::net::encode_path(c.in), c.path) << c.in;
  }
}

}  // namespace
