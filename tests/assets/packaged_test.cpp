/*
 * Exercises reading, listing and name lookup of content files against a small tree written to a
 * temporary folder. The fixture points the shared content root at that tree before a test and
 * clears it afterwards, so the lookups resolve against known files. Resource lookups go to the
 * resources folder below that root first and then to a second, built root, which one test sets and
 * clears itself. The last test runs without the fixture and checks the defaults that apply once
 * the content root is cleared.
 */
#include "engine/assets/packaged.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace sv {
namespace {

class Packaged : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_text(root_ / "menu.json", "{\"name\":\"root\"}");
    test::write_text(root_ / "screens/start.json", "{}");
    test::write_text(root_ / "resources/Categorie.json", "template");
    test::write_text(root_ / "resources/RAL9006.png", "png");
    test::write_text(root_ / "resources/RAL9006.jpg", "jpg");
    // Written in reverse name order, so a listing that comes back sorted does not owe its order to
    // the order of creation.
    test::write_text(root_ / "resources/fabrics/b_stripe.png", "b");
    test::write_text(root_ / "resources/fabrics/a_plain.png", "a");
    test::write_text(root_ / "resources/fabrics/notes.txt", "n");
    // An empty subfolder beside three files: the listing and the folder lookup below both expect
    // three entries, so a folder must not be counted.
    std::filesystem::create_directories(root_ / "resources/fabrics/nested");
    set_content_root(root_.path());
  }
  // The root is shared by the whole process; left set, it would point later tests at a folder that
  // is gone.
  void TearDown() override { set_content_root({}); }
  test::TempDir root_;
};

TEST_F(Packaged, ReadsFilesByRelativePath) {
  EXPECT_EQ(*read_packaged_text("menu.json"), "{\"name\":\"root\"}");
  auto bytes = read_packaged_bytes("screens/start.json");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->size(), 2u);
  auto missing = read_packaged_text("nope.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  // The error kind is refused_name and not not_found, so callers can tell a bad path from an
  // absent file.
  auto escape = read_packaged_text("../etc/passwd");
  ASSERT_FALSE(escape.ok());
  EXPECT_EQ(escape.error().kind, ErrorKind::refused_name);
}

TEST_F(Packaged, ListsFolderFilesSorted) {
  auto root = list_packaged("");
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(*root, std::vector<std::string>{"menu.json"});
  auto fabrics = list_packaged("resources/fabrics");
  ASSERT_TRUE(fabrics.ok());
  EXPECT_EQ(*fabrics, (std::vector<std::string>{"a_plain.png", "b_stripe.png", "notes.txt"}));
  EXPECT_EQ(list_packaged("missing").error().kind, ErrorKind::not_found);
}

TEST_F(Packaged, FindsResourcesByName) {
  EXPECT_EQ(*find_resource("Categorie"), root_ / "resources/Categorie.json");
  EXPECT_EQ(*find_resource("RAL9006"), root_ / "resources/RAL9006.jpg");  // first by name
  // The order of the extension list decides: .png comes first here, so it beats the .jpg that wins
  // by name without a list.
  EXPECT_EQ(*find_resource("RAL9006", {".png", ".jpg"}), root_ / "resources/RAL9006.png");
  EXPECT_EQ(*find_resource("fabrics/a_plain"), root_ / "resources/fabrics/a_plain.png");
  EXPECT_EQ(*find_resource("Categorie.json"), root_ / "resources/Categorie.json");
  EXPECT_EQ(find_resource("Categorie", {".png"}).error().kind, ErrorKind::not_found);
  EXPECT_EQ(find_resource("nothing").error().kind, ErrorKind::not_found);
  EXPECT_EQ(find_resource("../menu").error().kind, ErrorKind::refused_name);
}

TEST_F(Packaged, ResourceFolderInNameOrder) {
  auto pics = resources_in_folder("fabrics", {".png"});
  ASSERT_TRUE(pics.ok());
  ASSERT_EQ(pics->size(), 2u);
  EXPECT_EQ((*pics)[0].filename(), "a_plain.png");
  EXPECT_EQ((*pics)[1].filename(), "b_stripe.png");
  EXPECT_EQ(resources_in_folder("fabrics")->size(), 3u);
  EXPECT_EQ(resources_in_folder("fabrics_tex").error().kind, ErrorKind::not_found);
}

TEST_F(Packaged, BuiltResourcesFillInWhatThePackagedOnesLack) {
  EXPECT_TRUE(built_resource_root().empty());  // a content root of its own brings none
  test::TempDir built;
  test::write_text(built / "item_arm.png", "drawn");
  test::write_text(built / "RAL9006.png", "drawn too");
  set_built_resource_root(built.path());
  EXPECT_EQ(*find_resource("item_arm", {".png"}), built / "item_arm.png");
  EXPECT_EQ(*find_resource("RAL9006", {".png"}), root_ / "resources/RAL9006.png");  // packaged wins
  auto missing = find_resource("item_none", {".png"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_EQ(find_resource("../item_arm").error().kind, ErrorKind::refused_name);
  // TearDown resets just the content root, so this root has to be cleared here.
  set_built_resource_root({});
  EXPECT_FALSE(find_resource("item_arm", {".png"}).ok());
}

TEST(PackagedDefault, RootIsTheBuildTreesContentFolder) {
  set_content_root({});
  EXPECT_EQ(content_root(), std::filesystem::path(SV_CONTENT_DIR));
  EXPECT_EQ(resource_root(), std::filesystem::path(SV_CONTENT_DIR) / "resources");
  EXPECT_EQ(built_resource_root(), std::filesystem::path(SV_BINARY_DIR) / "resources");
}

}  // namespace
}  // namespace sv
