/*
 * Checks the list of bundles that ships beside them: for each name a content hash, a size and the
 * bundles it depends on. A manifest is parsed from text or built up by adding entries, then
 * queried, saved and loaded again. Parsing refuses unusable names, malformed hashes, unlisted
 * dependencies and cycles, so a manifest that parsed can be walked without meeting them. One built
 * in code may be incomplete for a while and is checked when it is saved.
 */
#include "engine/assets/manifest.h"

#include <gtest/gtest.h>

#include "engine/assets/sha256.h"
#include "tests/support/temp_dir.h"

namespace sv {
namespace {

std::string hash_of_text(std::string_view s) { return content_hash(sha256(s)); }

// Takes the inside of the "bundles" object as raw JSON, so a test can pass broken entries as well
// as good ones.
std::string manifest_text(const std::string& bundles) { return R"({"format": 1, "bundles": {)" + bundles + "}}"; }

// Here deps is JSON too, names in quotes with commas between them. The hash is that of the name,
// just to have a well-formed one that differs from bundle to bundle.
std::string entry(const std::string& name, const std::string& deps = "") {
  return "\"" + name + R"(": {"hash": ")" + hash_of_text(name) + R"(", "size": 10, "dependencies": [)" + deps + "]}";
}

TEST(Manifest, ParsesAndQueries) {
  // The second argument names the source and is put in front of error messages.
  auto m = Manifest::parse(manifest_text(entry("common") + "," + entry("arm", R"("common")")), "awnings/Android/Android");
  ASSERT_TRUE(m.ok()) << m.error().message;
  // Names come back sorted: "common" was written first but is listed after "arm".
  EXPECT_EQ(m->bundle_names(), (std::vector<std::string>{"arm", "common"}));
  EXPECT_EQ(*m->hash_of("arm"), hash_of_text("arm"));
  EXPECT_EQ(*m->dependencies_of("arm"), std::vector<std::string>{"common"});
  EXPECT_EQ(m->find("arm")->size, 10u);
  auto missing = m->hash_of("zebra");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_EQ(missing.error().message, "awnings/Android/Android: bundle \"zebra\" is not listed");
}

TEST(Manifest, AllDependenciesInLoadOrder) {
  // top -> {left, right}; left -> base; right -> {base, extra}; base -> core
  auto m = Manifest::parse(manifest_text(entry("top", R"("left", "right")") + "," + entry("left", R"("base")") + "," +
                                         entry("right", R"("base", "extra")") + "," + entry("base", R"("core")") +
                                         "," + entry("core") + "," + entry("extra")));
  ASSERT_TRUE(m.ok()) << m.error().message;
  auto order = m->all_dependencies("top");
  ASSERT_TRUE(order.ok());
  // Each bundle follows everything it needs. Going down by way of left gives core, base, left;
  // right then adds only extra and itself, because base is already listed. The bundle asked about
  // is not part of its own list.
  EXPECT_EQ(*order, (std::vector<std::string>{"core", "base", "left", "extra", "right"}));
  EXPECT_TRUE(m->all_dependencies("core")->empty());
}

TEST(Manifest, WriteParseRoundTrip) {
  test::TempDir dir;
  test::write_text(dir / "src/common.glb", "common bytes");
  test::write_text(dir / "src/arm.glb", "arm bytes, longer");
  Manifest m;
  ASSERT_TRUE(m.add_file("common", dir / "src/common.glb", {}).ok());
  ASSERT_TRUE(m.add_file("arm", dir / "src/arm.glb", {"common"}).ok());
  EXPECT_EQ(m.find("arm")->hash, hash_of_text("arm bytes, longer"));
  // The text "arm bytes, longer" is 17 bytes long; add_file reads both size and hash from the
  // file.
  EXPECT_EQ(m.find("arm")->size, 17u);

  auto file = manifest_path(dir / "awnings");
  EXPECT_EQ(file, dir / "awnings/Android/Android");
  ASSERT_TRUE(m.save(file).ok());
  auto back = Manifest::load(file);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, m);
  EXPECT_EQ(Manifest::parse(back->to_json()).value(), m);
  // The save creates the folders it needs and leaves the manifest as the only file there.
  EXPECT_EQ(test::files_below(dir / "awnings"), std::vector<std::string>{"Android/Android"});
}

TEST(Manifest, SaveRefusesMissingDependency) {
  test::TempDir dir;
  Manifest m;
  // add accepts a dependency that is not listed yet, so entries can be added in any order. The gap
  // is caught by save and by all_dependencies.
  ASSERT_TRUE(m.add("arm", ManifestEntry{hash_of_text("arm"), 1, {"common"}}).ok());
  auto r = m.save(dir / "Android");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::invalid);
  // The check runs before anything is written, so a refused save leaves no file.
  EXPECT_FALSE(std::filesystem::exists(dir / "Android"));
  EXPECT_FALSE(m.all_dependencies("arm").ok());
}

TEST(Manifest, Addresses) {
  // The base address ends in a slash, which must not be doubled in the result.
  EXPECT_EQ(bundle_address("https://h/v7/data/awnings/", "arm"), "https://h/v7/data/awnings/Android/arm");
  EXPECT_EQ(manifest_address("https://h/v7/data/awnings/"), "https://h/v7/data/awnings/Android/Android");
}

TEST(Manifest, RefusesBadInput) {
  // A good hash is 71 characters, 7 for the prefix and 64 digits. Cutting it to 70 below drops a
  // single digit.
  const std::string good = hash_of_text("x");
  struct Case {
    std::string text;
    ErrorKind kind;
    std::string message_part;
  };
  // A bundle called "Android" is refused because its address would be the same as the manifest's
  // own. Names with a slash, a backslash or ".." are refused for dependencies as well as for
  // bundles. Cycles are reported with the whole chain, and a bundle that needs itself is the
  // shortest one.
  const Case cases[] = {
      {manifest_text(R"("../evil": {"hash": ")" + good + "\"}"), ErrorKind::refused_name,
       "bundle name \"../evil\" refused"},
      {manifest_text(R"("a/b": {"hash": ")" + good + "\"}"), ErrorKind::refused_name, "bundle name \"a/b\" refused"},
      {manifest_text(R"("": {"hash": ")" + good + "\"}"), ErrorKind::refused_name, "bundle name \"\" refused: empty"},
      {manifest_text(R"("Android": {"hash": ")" + good + "\"}"), ErrorKind::refused_name, "manifest's own name"},
      {manifest_text(entry("a", R"("..")")), ErrorKind::refused_name,
       "bundle \"a\": dependency name \"..\" refused"},
      {manifest_text(entry("a", R"("x\\y")")), ErrorKind::refused_name, "dependency name \"x\\y\" refused"},
      {manifest_text(R"("a": {"hash": "md5-abc"})"), ErrorKind::invalid, "hash \"md5-abc\" is not"},
      {manifest_text(R"("a": {"hash": ")" + good.substr(0, 70) + "\"}"), ErrorKind::invalid, "is not \"sha256-\""},
      {manifest_text(R"("a": {"hash": "sha256-)" + std::string(64, 'A') + "\"}"), ErrorKind::invalid,
       "lowercase"},
      {manifest_text(R"("a": {"size": 3})"), ErrorKind::invalid, "bundle \"a\" has no \"hash\""},
      {manifest_text(R"("a": {"hash": 5})"), ErrorKind::parse, "bundles.a.hash: expected a string"},
      {manifest_text(entry("a", R"("gone")")), ErrorKind::invalid,
       "bundle \"a\" depends on \"gone\", which the manifest does not list"},
      {manifest_text(entry("a", R"("b", "b")") + "," + entry("b")), ErrorKind::invalid, "lists dependency \"b\" twice"},
      {manifest_text(entry("a", R"("b")") + "," + entry("b", R"("c")") + "," + entry("c", R"("a")")),
       ErrorKind::invalid, "dependency cycle \"a\" -> \"b\" -> \"c\" -> \"a\""},
      {manifest_text(entry("self", R"("self")")), ErrorKind::invalid, "dependency cycle \"self\" -> \"self\""},
      {R"({"format": 2, "bundles": {}})", ErrorKind::invalid, "manifest format 2 is not supported"},
      {R"({"format": 1})", ErrorKind::invalid, "no \"bundles\" object"},
      {R"({"bundles": {"a": )", ErrorKind::parse, "truncated JSON"},
  };
  for (const auto& c : cases) {
    auto r = Manifest::parse(c.text, "awnings/Android/Android");
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << r.error().message;
    EXPECT_NE(r.error().message.find(c.message_part), std::string::npos) << r.error().message;
    // The source name must come first in each message, whichever check refused the text.
    EXPECT_EQ(r.error().message.rfind("awnings/Android/Android: ", 0), 0u) << r.error().message;
  }
}

TEST(Manifest, FormatMayBeAbsentAndUnknownKeysIgnored) {
  // A missing format is accepted, although a different one such as 2 is refused. Size and
  // dependencies may be absent as well and read as 0 and none; only the hash is required.
  auto m = Manifest::parse(R"({"bundles": {"a": {"hash": ")" + hash_of_text("a") + R"(", "crc": 1}}, "extra": 1})");
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(m->find("a")->size, 0u);
  EXPECT_TRUE(m->find("a")->dependencies.empty());
}

}  // namespace
}  // namespace sv
