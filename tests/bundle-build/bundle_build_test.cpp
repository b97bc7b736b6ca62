#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/assets/files.h"
#include "engine/assets/manifest.h"
#include "engine/assets/sha256.h"
#include "tests/bundles/glb_util.h"
#include "tools/bundle-build/model_source.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const fs::path kModels = SV_SOURCE_DIR "/content/models";
const fs::path kData = SV_BINARY_DIR "/service/v7/data";
const fs::path kValidator = SV_SOURCE_DIR "/tools/validator";

using sv::test::TempDir;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Every (directory, bundle) that content/models describes.
std::vector<std::pair<std::string, std::string>> described_bundles() {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& e : fs::recursive_directory_iterator(kModels))
    if (e.is_regular_file() && e.path().extension() == ".json")
      out.emplace_back(fs::relative(e.path().parent_path(), kModels).generic_string(), e.path().stem().string());
  return out;
}

TEST(BundleBuild, ManifestOfTheBuildListsEveryBundleWithTheSha256OfItsBytes) {
  auto described = described_bundles();
  ASSERT_FALSE(described.empty());
  for (const auto& [dir, bundle] : described) {
    auto manifest = sv::Manifest::load(sv::manifest_path(kData / dir));
    ASSERT_TRUE(manifest.ok()) << manifest.error().message;
    const sv::ManifestEntry* e = manifest->find(bundle);
    ASSERT_NE(e, nullptr) << dir << "/" << bundle;
    auto bytes = sv::read_file_bytes(kData / dir / "Android" / bundle);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    // Recomputed here rather than through the manifest code that wrote it.
    EXPECT_EQ(e->hash, "sha256-" + sv::to_hex(sv::sha256(*bytes))) << bundle;
    EXPECT_EQ(e->size, bytes->size()) << bundle;
  }
  auto samples = sv::Manifest::load(sv::manifest_path(kData / "samples"));
  ASSERT_TRUE(samples.ok());
  EXPECT_EQ(samples->find("framed_product")->dependencies, std::vector<std::string>{"common"});
}

struct Command {
  int status = -1;
  std::string out;
};

Command run(const std::string& command) {
  Command r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(BundleBuild, KhronosValidatorFindsNoErrorsInAnyBundle) {
  if (!fs::exists(kValidator / "node_modules" / "gltf-validator"))
    GTEST_SKIP() << "gltf-validator is not installed: run `npm install` in tools/validator (./run.sh test does)";
  TempDir tmp;
  // Besides the built sample bundles, one written with every feature the writer has.
  bundletest::register_probe();
  auto rich = sv::write_glb(bundletest::rich_source());
  ASSERT_TRUE(rich.ok()) << rich.error().message;
  ASSERT_TRUE(sv::write_file_atomic(tmp.path() / "rich.glb", *rich).ok());
  // And one with a fault, to show the harness does see errors.
  bundletest::Triangle broken = bundletest::triangle();
  broken.bin[36] = 9;  // an index past the last vertex
  ASSERT_TRUE(sv::write_file_atomic(tmp.path() / "broken.glb", broken.glb()).ok());

  std::vector<fs::path> files = {tmp.path() / "rich.glb"};
  for (const auto& [dir, bundle] : described_bundles()) files.push_back(kData / dir / "Android" / bundle);
  std::string cmd = "node '" + (kValidator / "validate.js").string() + "'";
  for (const auto& f : files) cmd += " '" + f.string() + "'";
  Command good = run(cmd);
  ASSERT_EQ(good.status, 0) << good.out;
  json reports = json::parse(good.out, nullptr, false);
  ASSERT_TRUE(reports.is_array()) << good.out;
  ASSERT_EQ(reports.size(), files.size());
  for (const auto& r : reports) {
    EXPECT_EQ(r["errors"], 0) << r.dump(2);
    EXPECT_EQ(r["warnings"], 0) << r.dump(2);
  }

  Command bad = run("node '" + (kValidator / "validate.js").string() + "' '" + (tmp.path() / "broken.glb").string() + "'");
  EXPECT_EQ(bad.status, 1) << bad.out;
  EXPECT_NE(bad.out.find("ACCESSOR_INDEX_OOB"), std::string::npos) << bad.out;
}

TEST(BundleBuild, BuildsAFolderDeterministicallyAndResolvesNamedReferences) {
  TempDir tmp;
  const fs::path models = tmp.path() / "models", out = tmp.path() / "data";
  write(models / "shop/sub/base.json", R"({
    "materials": {"M": {"colors": {"_Color": [1, 0, 0, 1]}}},
    "meshes": {"Box": {"box": {"size": [1, 1, 1]}}},
    "assets": [{"name": "Base", "mesh": "Box", "materials": ["M"]}]})");
  write(models / "shop/sub/item.json", R"({
    "dependencies": ["base"],
    "materials": {"M": {}},
    "meshes": {"Box": {"box": {"size": [1, 2, 1]}}},
    "assets": [{"name": "Item", "children": [{"name": "Part", "mesh": "Box", "materials": ["M"]}],
                "components": [{"type": "RefProbe", "fields": {
                   "target": {"node": "Item/Part"}, "slat": {"template": "T"},
                   "material": {"material": "M"}, "mesh": {"mesh": "Box"},
                   "targets": [{"node": "Part"}],
                   "collider": {"bundle": "base", "material": "M"}}}]}],
    "templates": [{"name": "T"}]})");
  std::ostringstream log;
  auto built = sv::bundle_build::build_all(models, out, &log);
  ASSERT_TRUE(built.ok()) << built.error().message;
  ASSERT_EQ(built->size(), 1u);
  EXPECT_EQ((*built)[0].directory, "shop/sub");
  EXPECT_EQ((*built)[0].bundles, (std::vector<std::string>{"base", "item"}));
  auto first = sv::read_file_bytes(out / "shop/sub/Android/item");
  ASSERT_TRUE(first.ok());

  std::ostringstream again;
  ASSERT_TRUE(sv::bundle_build::build_all(models, out, &again).ok());
  EXPECT_EQ(again.str().find("wrote"), std::string::npos) << again.str();  // nothing changed
  EXPECT_EQ(*sv::read_file_bytes(out / "shop/sub/Android/item"), *first);

  auto manifest = sv::Manifest::load(out / "shop/sub/Android/Android");
  ASSERT_TRUE(manifest.ok()) << manifest.error().message;
  EXPECT_EQ(manifest->find("item")->dependencies, std::vector<std::string>{"base"});

  // The named references became indices the reader resolves.
  bundletest::register_probe();
  auto b = sv::read_bundle(*first, "item", {{}, false});
  ASSERT_TRUE(b.ok()) << b.error().message;
  auto* probe = (*b)->asset("Item")->get_component<bundletest::RefProbe>();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->target.get(), (*b)->asset("Item")->find("Part"));
  ASSERT_EQ(probe->targets.size(), 1u);
  EXPECT_EQ(probe->targets[0].get(), probe->target.get());
  EXPECT_EQ(probe->slat.get(), (*b)->template_node("T"));
  EXPECT_EQ(probe->material, (*b)->materials[0]);
  EXPECT_EQ(probe->mesh, (*b)->meshes[0]);
}

TEST(BundleBuild, RefusesBadSourcesNamingTheFile) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"assets": [{"name": "A", "mesh": "Nope"}]})", "names no mesh"},
      {R"({"meshes": {"B": {"box": {}}}, "assets": [{"name": "A", "mesh": "B"}]})", "one material name per submesh"},
      {R"({"assets": [{"name": "A", "components": [{"type": "X", "fields": {"t": {"node": "Missing"}}}]}]})",
       "no node \"Missing\""},
      {R"({"dependencies": ["../up"], "assets": [{"name": "A"}]})", "dependency name"},
      {R"({"dependencies": ["absent"], "assets": [{"name": "A"}]})", "absent"},
      {R"({"assets": []})", "at least one asset"},
      {R"({"textures": {"T": {"pattern": "zigzag"}}, "assets": [{"name": "A"}]})", "unknown pattern"},
      {"not json", "not valid JSON"},
  };
  for (const auto& [text, expect] : cases) {
    TempDir tmp;
    write(tmp.path() / "models/shop/bad.json", text);
    auto r = sv::bundle_build::build_all(tmp.path() / "models", tmp.path() / "data");
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().message.find(expect), std::string::npos) << r.error().message;
    EXPECT_NE(r.error().message.find("bad"), std::string::npos) << r.error().message;
  }
}

}  // namespace
