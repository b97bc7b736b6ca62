/*
 * Runs tables of names, relative paths and URLs through the checks that keep a file name inside
 * its root folder. The strict checks accept or refuse text as it stands, while the normalising one
 * first tidies harmless slashes and dots and returns the result. Joining to a root and taking a
 * file name from a URL are tested for the same refusals. Refused inputs are expected to give the
 * error kind refused_name, and messages to quote the offending text with the caller's label.
 */
#include "engine/assets/safe_name.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace sv {
namespace {

struct NameCase {
  std::string name;
  bool ok;
};

TEST(SafeName, SingleComponentNames) {
  // Dots are refused just as a whole component, so "..hidden" and "a..b" pass. The s suffix on
  // "x\0y" keeps the NUL and what follows; a plain literal would reach std::string as "x" and be
  // accepted.
  const NameCase cases[] = {
      {"arm_awning", true},    {"Android", true},      {"bundle.glb", true},   {"..hidden", true},
      {"a..b", true},          {"ünïcode", true},      {"", false},            {".", false},
      {"..", false},           {"a/b", false},         {"/abs", false},        {"a\\b", false},
      {"..\\x", false},        {"x\0y"s, false},       {"line\nbreak", false}, {"trailing/", false},
  };
  for (const auto& c : cases) {
    auto r = check_name(c.name, "bundle name");
    EXPECT_EQ(r.ok(), c.ok) << "name: " << c.name;
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind, ErrorKind::refused_name);
      EXPECT_NE(r.error().message.find("bundle name"), std::string::npos) << r.error().message;
    }
  }
}

TEST(SafeName, RelativePaths) {
  // Here "a/.." is refused although it would resolve to the root itself: a '..' component is
  // enough, wherever it leads.
  const NameCase cases[] = {
      {"menu.json", true},        {"awnings/arm", true},   {"a/b/c.png", true},    {"", false},
      {"/etc/passwd", false},     {"../x", false},         {"a/../../x", false},   {"a/..", false},
      {"a//b", false},            {"a/", false},           {"./a", false},         {"a\\..\\b", false},
      {"a/\0b"s, false},          {"C:\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_relative_path(c.name).ok(), c.ok) << "path: " << c.name;
}

TEST(SafeName, FolderNamesAreNormalisedWhileTheyStayInsideTheirRoot) {
  // Null marks a refusal because the empty string is a valid result: "" and "./" both normalise to
  // it, meaning the root folder.
  struct Case {
    std::string path;
    const char* normalised;  // null: refused
  };
  // "a//b", "a/" and "./a", which the strict check refuses, are accepted here and reduced to
  // "a/b", "a" and "a". A '..' is still refused, even in "a/../b", which would stay inside.
  const Case cases[] = {
      {"samples", "samples"},  {"samples/", "samples"},   {"a//b", "a/b"},       {"a/./b/", "a/b"},
      {"./a", "a"},            {"a///", "a"},             {"Arm awning", "Arm awning"},
      {"", ""},                {"./", ""},                {"/etc", nullptr},     {"//a", nullptr},
      {"../x", nullptr},       {"a/../b", nullptr},       {"a//..", nullptr},    {"a\\b", nullptr},
      {"a/\0b"s, nullptr},      {"a/\nb", nullptr},
  };
  for (const auto& c : cases) {
    auto r = normalise_relative_path(c.path, "catalogue folder");
    if (c.normalised) {
      ASSERT_TRUE(r) << "path: " << c.path << ": " << r.error().message;
      EXPECT_EQ(*r, c.normalised) << "path: " << c.path;
    } else {
      ASSERT_FALSE(r) << "path: " << c.path << " gave " << *r;
      EXPECT_EQ(r.error().kind, ErrorKind::refused_name);
      EXPECT_NE(r.error().message.find("catalogue folder"), std::string::npos) << r.error().message;
    }
  }
}

TEST(SafeName, MessageNamesTheOffendingText) {
  auto r = check_relative_path("groups/../../secret", "catalogue folder");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "catalogue folder \"groups/../../secret\" refused: '..' component leaves its root");
  // The escapes are decoded before the check, so %2e%2e is judged as "..". The message shows both
  // the decoded name and the URL as given.
  auto url = file_name_from_url("https://h/a/%2e%2e");
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().message,
            "file name \"..\" of URL \"https://h/a/%2e%2e\" refused: '..' component leaves its root");
  auto nul = check_name("a\0b"s);
  ASSERT_FALSE(nul.ok());
  EXPECT_NE(nul.error().message.find("\"a\\x00b\""), std::string::npos) << nul.error().message;
}

TEST(SafeName, JoinStaysBelowRoot) {
  auto ok = safe_join("/data", "awnings/arm");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, std::filesystem::path("/data/awnings/arm"));
  // std::filesystem would replace the root with an absolute right-hand side.
  EXPECT_FALSE(safe_join("/data", "/etc/passwd").ok());
  EXPECT_FALSE(safe_join("/data", "x/../../etc").ok());
}

TEST(SafeName, FileNameFromUrl) {
  struct Case {
    std::string url;
    std::string name;  // empty: refused
  };
  // The query and fragment are dropped and the last component decoded, so "a%20b.png?x=1#frag"
  // gives "a b.png". A decoded %2F, %5C or %00 must lead to refusal, not to a split or shortened
  // name.
  const Case cases[] = {
      {"https://host/v7/data/file.zip", "file.zip"},
      {"https://host/v7/a%20b.png?x=1#frag", "a b.png"},
      {"file.txt", "file.txt"},
      {"https://host/dir/", ""},
      {"https://host", ""},
      {"https://host/%2e%2e", ""},
      {"https://host/a%2Fb", ""},
      {"https://host/a%5Cb", ""},
      {"https://host/..", ""},
      {"https://host/a%00b", ""},
  };
  for (const auto& c : cases) {
    auto r = file_name_from_url(c.url);
    if (c.name.empty()) {
      EXPECT_FALSE(r.ok()) << c.url;
      if (!r.ok()) {
        EXPECT_EQ(r.error().kind, ErrorKind::refused_name);
      }
    } else {
      ASSERT_TRUE(r.ok()) << c.url << ": " << r.error().message;
      EXPECT_EQ(*r, c.name);
    }
  }
}

}  // namespace
}  // namespace sv
