/*
 * Checks the step that turns exported glb models into published bundles with one manifest per
 * folder. Some tests read the finished build under kData: they recompute its hashes, run the
 * Khronos validator over it, and build everything a second time to compare the bytes, so a
 * completed build has to exist first. The others feed build_all() tiny exports made by
 * export_glb() inside a TempDir, then look at the published folder, the manifest, the log and the
 * error text. Outside programs are reached through a shell, with their exit status and output
 * captured for the assertions.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/assets/files.h"
#include "engine/assets/manifest.h"
#include "engine/assets/sha256.h"
#include "tests/bundles/glb_util.h"
#include "tools/bundle-build/bundle_folder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const fs::path kModels = SV_SOURCE_DIR "/content/models";
// Output of the real build. The tests read from it and compare against it; whatever they write
// goes into a TempDir.
const fs::path kData = SV_BINARY_DIR "/service/v7/data";
const fs::path kValidator = SV_SOURCE_DIR "/tools/validator";

using sv::test::TempDir;

// Creates missing parent folders first, because an ofstream does not. The stream is a temporary,
// so the file is flushed and closed by the end of the statement and a program started afterwards
// sees all of the text.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Every (directory, bundle) that content/models has a Blender script for.
std::vector<std::pair<std::string, std::string>> described_bundles() {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& e : fs::recursive_directory_iterator(kModels)) {
    // The folder relative to content/models, with forward slashes: shop/sub/item.py gives the pair
    // ("shop/sub", "item"). A script lying directly in content/models gives "." and is left out
    // below, as are files in Python's cache folders.
    const std::string dir = fs::relative(e.path().parent_path(), kModels).generic_string();
    if (e.is_regular_file() && e.path().extension() == ".py" && dir != "." && dir.find("__pycache__") == std::string::npos)
      out.emplace_back(dir, e.path().stem().string());
  }
  // Directory iteration has no defined order; sorting gives each run the same sequence of files
  // and jobs.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BundleBuild, ManifestOfTheBuildListsEveryBundleWithTheSha256OfItsBytes) {
  auto described = described_bundles();
  // With no scripts found the loop below would check nothing and still pass, so an empty list is a
  // failure in itself.
  ASSERT_FALSE(described.empty());
  for (const auto& [dir, bundle] : described) {
    auto manifest = sv::Manifest::load(sv::manifest_path(kData / dir));
    ASSERT_TRUE(manifest.ok()) << manifest.error().message;
    const sv::ManifestEntry* e = manifest->find(bundle);
    // A bundle missing from the manifest gives null here. This has to be an ASSERT, since the
    // entry is dereferenced further down.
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

// Result of one shell command. The status stays -1 when the command could not be started or did
// not exit normally, which matches neither the 0 nor the 1 the tests expect.
struct Command {
  int status = -1;
  std::string out;
};

// Runs the command through the shell and returns its exit status with stdout and stderr in one
// string. The redirection is appended to the end of the text, so it applies to the last command in
// it. Output is read to its end before pclose(), which waits for the child; closing earlier could
// break the pipe while the child is still writing.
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
  sv::app::bundletest::register_probe();
  auto rich = sv::write_glb(sv::app::bundletest::rich_source());
  ASSERT_TRUE(rich.ok()) << rich.error().message;
  ASSERT_TRUE(sv::write_file_atomic(tmp.path() / "rich.glb", *rich).ok());
  // And one with a fault, to show the harness does see errors.
  sv::app::bundletest::Triangle broken = sv::app::bundletest::triangle();
  broken.bin[36] = 9;  // an index past the last vertex
  ASSERT_TRUE(sv::write_file_atomic(tmp.path() / "broken.glb", broken.glb()).ok());

  // The order and number of files matter only for the count check below: one rich bundle plus one
  // for each described script.
  std::vector<fs::path> files = {tmp.path() / "rich.glb"};
  for (const auto& [dir, bundle] : described_bundles()) files.push_back(kData / dir / "Android" / bundle);
  // Each path is put in single quotes so that blanks in it do not split it into several arguments.
  std::string cmd = "node '" + (kValidator / "validate.js").string() + "'";
  for (const auto& f : files) cmd += " '" + f.string() + "'";
  Command good = run(cmd);
  ASSERT_EQ(good.status, 0) << good.out;
  // Exceptions are switched off, so text that is not JSON gives a discarded value. That is no
  // array, and the next assertion then prints the raw output instead of the test ending in a
  // throw. Stderr is mixed into the output, so stray messages there show up here too.
  json reports = json::parse(good.out, nullptr, false);
  ASSERT_TRUE(reports.is_array()) << good.out;
  // One report per file: a bundle the validator script passed over would otherwise go unnoticed.
  ASSERT_EQ(reports.size(), files.size());
  for (const auto& r : reports) {
    EXPECT_EQ(r["errors"], 0) << r.dump(2);
    EXPECT_EQ(r["warnings"], 0) << r.dump(2);
  }

  // Run apart from the good files, because its expected exit status is 1 and theirs is 0.
  Command bad = run("node '" + (kValidator / "validate.js").string() + "' '" + (tmp.path() / "broken.glb").string() + "'");
  EXPECT_EQ(bad.status, 1) << bad.out;
  EXPECT_NE(bad.out.find("ACCESSOR_INDEX_OOB"), std::string::npos) << bad.out;
}

// The bundles are what clients download again when their hash changes: the same scripts must
// give the same bytes. The build's own export is one build; this is another, in fresh folders.
TEST(BundleBuild, ASecondBuildFromCleanFoldersGivesTheSameBundlesAndManifests) {
  TempDir tmp;
  const fs::path exports = tmp.path() / "exports", data = tmp.path() / "data";
  std::string list;
  for (const auto& [dir, bundle] : described_bundles()) {
    // Made before Blender starts, since the shell command below opens its log file in this folder.
    fs::create_directories(exports / dir);
    // One job per line, two quoted words: the script, then the glb it has to write. xargs strips
    // the quotes and keeps each path whole.
    list += "'" + (kModels / dir / (bundle + ".py")).string() + "' '" + (exports / dir / (bundle + ".glb")).string() + "'\n";
  }
  write(tmp.path() / "jobs", list);
  const std::string blender = SV_BLENDER;
  // xargs takes two words per job, so sh sees the script as $0 and the export as $1, with up to
  // six Blenders at a time. Factory startup keeps a user's own settings out of the result, and the
  // exit code option turns a Python exception into a failure. A failed job prints its log and
  // exits with 1, which makes xargs itself return nonzero. The logs end in .glb.log, so they lie
  // beside the exports without being taken for one.
  Command r = run("xargs -P 6 -n 2 sh -c '\"" + blender +
                  "\" -b --factory-startup --python-exit-code 1 --python \"$0\" -- --out \"$1\" >\"$1.log\" 2>&1 || "
                  "{ cat \"$1.log\"; exit 1; }' < '" + (tmp.path() / "jobs").string() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  auto built = sv::bundle_build::build_all(exports, data);
  ASSERT_TRUE(built.ok()) << built.error().message;

  std::vector<std::string> ours, builds;
  for (const auto& f : sv::test::files_below(data)) ours.push_back(f);
  // The build's folder may also hold dot files and files at its top level. Both are dropped from
  // its side of the comparison; bundles and manifests lie at least one folder down.
  for (const auto& f : sv::test::files_below(kData))
    if (fs::path(f).filename().string()[0] != '.' && f.find('/') != std::string::npos) builds.push_back(f);
  std::sort(ours.begin(), ours.end());
  std::sort(builds.begin(), builds.end());
  // The names are compared before the contents, so a bundle present on one side only is reported
  // even though the loop below walks just our own list.
  EXPECT_EQ(ours, builds);
  ASSERT_FALSE(ours.empty());
  for (const auto& f : ours) {
    auto a = sv::read_file_bytes(data / f);
    auto b = sv::read_file_bytes(kData / f);
    ASSERT_TRUE(a.ok() && b.ok()) << f;
    EXPECT_TRUE(*a == *b) << f << " differs between two builds of the same scripts";
  }
}

// A one-triangle glb whose default scene lists `dependencies` (a JSON value) in its extras.
std::vector<std::uint8_t> export_glb(const std::string& node_name, const json& dependencies = nullptr) {
  sv::app::bundletest::Triangle t = sv::app::bundletest::triangle();
  t.gltf["nodes"][0]["name"] = node_name;
  // A null value leaves the extras out altogether. A caller's {"base"} arrives as the array
  // ["base"], while a plain "base" would arrive as a string; the double braces here build an
  // object with one key.
  if (!dependencies.is_null()) t.gltf["scenes"][0]["extras"] = {{"dependencies", dependencies}};
  return t.glb();
}

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  // An ASSERT in a helper leaves the helper, not the test: the failure is recorded and the calling
  // test runs on.
  ASSERT_TRUE(sv::write_file_atomic(p, bytes).ok());
}

TEST(BundleBuild, PublishesExportsUnchangedWithTheirDependenciesAndOnlyRewritesWhatChanged) {
  TempDir tmp;
  const fs::path exports = tmp.path() / "exports", out = tmp.path() / "data";
  write_bytes(exports / "shop/sub/base.glb", export_glb("Base"));
  write_bytes(exports / "shop/sub/item.glb", export_glb("Item", {"base"}));
  write(exports / "shop/sub/item.log", "Blender's chatter is not a bundle");
  std::ostringstream log;
  auto built = sv::bundle_build::build_all(exports, out, &log);
  ASSERT_TRUE(built.ok()) << built.error().message;
  // Both exports share one folder, so there is one result holding two bundles; the .log file adds
  // none.
  ASSERT_EQ(built->size(), 1u);
  EXPECT_EQ((*built)[0].directory, "shop/sub");
  EXPECT_EQ((*built)[0].bundles, (std::vector<std::string>{"base", "item"}));
  EXPECT_EQ(*sv::read_file_bytes(out / "shop/sub/Android/item"), export_glb("Item", {"base"}));

  auto manifest = sv::Manifest::load(out / "shop/sub/Android/Android");
  ASSERT_TRUE(manifest.ok()) << manifest.error().message;
  EXPECT_EQ(manifest->find("item")->dependencies, std::vector<std::string>{"base"});
  EXPECT_TRUE(manifest->find("base")->dependencies.empty());
  EXPECT_EQ(manifest->bundle_names(), (std::vector<std::string>{"base", "item"}));

  // A second run over the same exports, with its own log so that lines of the first run cannot be
  // mistaken for it.
  std::ostringstream again;
  ASSERT_TRUE(sv::bundle_build::build_all(exports, out, &again).ok());
  EXPECT_EQ(again.str().find("wrote"), std::string::npos) << again.str();  // nothing changed

  // A script removed: its bundle leaves the folder and the manifest.
  fs::remove(exports / "shop/sub/item.glb");
  std::ostringstream removed;
  ASSERT_TRUE(sv::bundle_build::build_all(exports, out, &removed).ok());
  EXPECT_FALSE(fs::exists(out / "shop/sub/Android/item")) << removed.str();
  EXPECT_EQ(sv::Manifest::load(out / "shop/sub/Android/Android")->bundle_names(), std::vector<std::string>{"base"});
}

// The build publishes with the scripts folder: a deleted script's export is dropped and its
// bundle leaves the service; a folder left without models loses its manifest too.
TEST(BundleBuild, ADeletedScriptsBundleLeavesTheServiceWithTheNextBuild) {
  TempDir tmp;
  const fs::path exports = tmp.path() / "exports", out = tmp.path() / "data", models = tmp.path() / "models";
  for (const char* script : {"shop/base.py", "shop/item.py", "other/lone.py"}) write(models / script, "# a model\n");
  write_bytes(exports / "shop/base.glb", export_glb("Base"));
  write_bytes(exports / "shop/item.glb", export_glb("Item", {"base"}));
  write_bytes(exports / "other/lone.glb", export_glb("Lone"));
  // The fourth argument names the scripts folder. All three exports have a script at this point,
  // so nothing is dropped yet.
  ASSERT_TRUE(sv::bundle_build::build_all(exports, out, nullptr, models).ok());
  ASSERT_TRUE(fs::exists(out / "shop/Android/item"));
  ASSERT_TRUE(fs::exists(out / "other/Android/Android"));

  // The scripts go; their exports stay behind in the build tree, as a build leaves them.
  fs::remove(models / "shop/item.py");
  fs::remove(models / "other/lone.py");
  std::ostringstream log;
  // shop still has base.py and stays with one bundle; other has no script left. The test removed
  // scripts only, so the missing item.glb checked below is build_all()'s own doing.
  auto built = sv::bundle_build::build_all(exports, out, &log, models);
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_FALSE(fs::exists(out / "shop/Android/item")) << log.str();
  EXPECT_FALSE(fs::exists(exports / "shop/item.glb")) << "the orphan export would come back with every build";
  EXPECT_EQ(sv::Manifest::load(out / "shop/Android/Android")->bundle_names(), std::vector<std::string>{"base"});
  EXPECT_FALSE(fs::exists(out / "other/Android/Android")) << log.str();
  EXPECT_FALSE(fs::exists(out / "other/Android/lone"));
  // A folder that lost its last model is absent from the result as well as from the disk.
  ASSERT_EQ(built->size(), 1u);
  EXPECT_EQ((*built)[0].directory, "shop");
}

// The modelling step: a script that runs through but exports nothing fails there, naming
// itself, even where an export of an earlier run is still lying in the build tree.
TEST(BundleBuild, AModelScriptThatWritesNoExportFailsTheModellingStepNamingIt) {
  if (std::system("command -v " SV_BLENDER " >/dev/null 2>&1") != 0) GTEST_SKIP() << "blender missing";
  TempDir tmp;
  const fs::path script = tmp.path() / "shop/forgetful.py", out = tmp.path() / "exports/shop/forgetful.glb";
  write(script, "import bpy\nbpy.ops.mesh.primitive_cube_add()\n");  // builds, never exports
  // Puts an old export exactly where the script should write, so that a mere check for the file's
  // existence would wrongly pass.
  write_bytes(out, export_glb("Old"));
  const fs::path said = tmp.path() / "said.txt";
  // The arguments are the Blender command, the script, the export and the log file. Both output
  // streams go to said.txt, where the message is looked for.
  const std::string cmd = "sh " SV_SOURCE_DIR "/tools/bundle-build/run-model.sh " SV_BLENDER " " + script.string() + " " +
                          out.string() + " " + (tmp.path() / "log.txt").string() + " >" + said.string() + " 2>&1";
  const int rc = std::system(cmd.c_str());
  EXPECT_NE(rc, 0) << "the modelling step passed";
  std::ifstream in(said);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(script.string() + ": the model script wrote no export"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(out)) << "the earlier export would be published as this script's";
}

TEST(BundleBuild, ReadsDependenciesFromTheDefaultScenesExtras) {
  struct Case {
    json dependencies;
    std::vector<std::string> expect;
    const char* error;  // part of the message, or null
  };
  // Repeats are dropped and the first position kept: common, frames, common becomes common,
  // frames. A null first value means a scene without extras, which is valid and gives an empty
  // list.
  const std::vector<Case> cases = {
      {nullptr, {}, nullptr},
      {json::array({"common", "frames", "common"}), {"common", "frames"}, nullptr},
      {"common", {"common"}, nullptr},  // Blender keeps a one-name list as a string
      {json::array({"../up"}), {}, "dependency name"},
      {json::array({1}), {}, "list of bundle names"},
      {json::object(), {}, "list of bundle names"},
  };
  for (const auto& c : cases) {
    auto glb = export_glb("A", c.dependencies);
    auto deps = sv::bundle_build::glb_dependencies(glb, "a.glb");
    if (c.error) {
      ASSERT_FALSE(deps.ok()) << c.dependencies.dump();
      EXPECT_NE(deps.error().message.find(c.error), std::string::npos) << deps.error().message;
      // The second argument of glb_dependencies() is a label for messages; the error has to carry
      // it so the faulty export can be found.
      EXPECT_NE(deps.error().message.find("a.glb"), std::string::npos) << deps.error().message;
    } else {
      ASSERT_TRUE(deps.ok()) << deps.error().message;
      EXPECT_EQ(*deps, c.expect) << c.dependencies.dump();
    }
  }
  // Three bytes are shorter than the 12-byte glb header, so this must end in an error and not in a
  // read past the end.
  EXPECT_FALSE(sv::bundle_build::glb_dependencies(std::vector<std::uint8_t>{1, 2, 3}, "x").ok());
}

TEST(BundleBuild, RefusesBadExportsNamingTheFile) {
  sv::app::bundletest::Triangle oob = sv::app::bundletest::triangle();
  oob.bin[36] = 9;  // an index past the last vertex
  // The export is saved as bad.glb, so its bundle is called "bad". Depending on "bad" is therefore
  // the shortest possible cycle, while "absent" names a bundle the folder does not have.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
      {export_glb("A", {"absent"}), "absent"},
      {export_glb("A", {"bad"}), "dependency cycle"},
      {oob.glb(), "reader refuses"},
      {std::vector<std::uint8_t>{'n', 'o', 'p', 'e'}, "not a glb"},
  };
  for (const auto& [bytes, expect] : cases) {
    // A fresh folder for each case, so that the manifest check at the end cannot be affected by an
    // earlier one.
    TempDir tmp;
    write_bytes(tmp.path() / "exports/shop/bad.glb", bytes);
    auto r = sv::bundle_build::build_all(tmp.path() / "exports", tmp.path() / "data");
    ASSERT_FALSE(r.ok()) << expect;
    EXPECT_NE(r.error().message.find(expect), std::string::npos) << r.error().message;
    EXPECT_NE(r.error().message.find("bad"), std::string::npos) << r.error().message;
    // A refused export must not leave a manifest behind that clients could load.
    EXPECT_FALSE(fs::exists(tmp.path() / "data/shop/Android/Android")) << expect;
  }
}

}  // namespace
