/*
 * Runs the include checker twice over: once on the real source tree, which must give no fault, and
 * then on small hand-written include lists, each built to break one rule, close one circle or
 * pass. Both ways end in include_faults, which judges each include on its own and then searches
 * the folder graph for circles. The real tree goes through scan_includes first, while the
 * hand-written cases need no files on disk. A last test checks folder_of, on which the rules and
 * the graph both rest.
 */
#include "tests/layering/layering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv::layering {
namespace {

// Puts each fault on a line of its own, so a failed check prints the whole list and not just that
// it wasn't empty.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(Layering, TheTreeKeepsItsLayersAndHasNoCircle) {
  const auto includes = scan_includes(SV_SOURCE_DIR, {"engine", "app", "apps", "tools", "bench"});
  // A wrong root would otherwise pass: scan_includes skips top folders that don't exist, and an
  // empty include list has no faults.
  ASSERT_GT(includes.size(), 100u) << "the scan found almost nothing under " << SV_SOURCE_DIR;
  const auto faults = include_faults(includes);
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

struct Case {
  // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::vector<Include> includes;
  const char* fault;  // a part of the one expected fault line; nullptr: no fault
};

class LayeringRule : public ::testing::TestWithParam<Case> {};

TEST_P(LayeringRule, NamesTheFileAndTheInclude) {
  const Case& c = GetParam();
  const auto faults = include_faults(c.includes);
  if (!c.fault) {
    EXPECT_TRUE(faults.empty()) << joined(faults);
    return;
  }
  // Exactly one fault, so a case must not break a rule and close a circle at once. The circle
  // cases stay inside app/, where no single include is a fault.
  ASSERT_EQ(faults.size(), 1u) << joined(faults);
  EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayeringRule,
    ::testing::Values(
        Case{"EngineOnApp",
             {{"engine/ui/widgets.cpp", "app/workspace/ARController.h"}},
             "engine/ui/widgets.cpp includes \"app/workspace/ARController.h\": engine/ includes only engine/"},
        Case{"EngineOnApps",
             {{"engine/core/log.cpp", "apps/shadeview/app.h"}},
             "engine/core/log.cpp includes \"apps/shadeview/app.h\""},
        Case{"LowerLayerOnHigher",
             {{"engine/render/mesh.cpp", "engine/ui/canvas.h"}},
             "engine/render (layer 1) includes only lower layers, and engine/ui is layer 3"},
        Case{"CoreOnTime",
             {{"engine/core/scene.cpp", "engine/time/clock.h"}},
             "engine/core (layer 0)"},
        Case{"SiblingOfTheSameLayer",
             {{"engine/ui/canvas.cpp", "engine/assets/files.h"}},
             "engine/ui (layer 3) includes only lower layers, and engine/assets is layer 3"},
        Case{"SceneDataOnABackend",
             {{"engine/ui/scan.cpp", "engine/ar/tracking.h"}},
             "scene data (engine/ui) never reaches a backend (engine/ar)"},
        Case{"ModuleWithoutALayer",
             {{"engine/physics/body.cpp", "engine/core/node.h"}},
             "engine/physics has no layer"},
        Case{"AppOnApps",
             {{"app/workspace/ARController.cpp", "apps/shadeview/app.h"}},
             "app/workspace/ARController.cpp includes \"apps/shadeview/app.h\": app/ is built on engine/ only"},
        Case{"AppOnTools",
             {{"app/setup/register_all.cpp", "tools/glb-writer/glb_writer.h"}},
             "never on tools/"},
        Case{"ToolOnApps",
             {{"tools/catalogue-pictures/pictures.cpp", "apps/shadeview/app.h"}},
             "tools/catalogue-pictures/pictures.cpp includes \"apps/shadeview/app.h\": tools/ share"},
        Case{"CircleOfAppFolders",
             {{"app/colours/RAL.cpp", "app/workspace/ARController.h"},
              {"app/workspace/ARController.cpp", "app/colours/RAL.h"}},
             "include circle: app/colours -> app/workspace -> app/colours (app/colours/RAL.cpp includes "
             "\"app/workspace/ARController.h\"; app/workspace/ARController.cpp includes \"app/colours/RAL.h\")"},
        Case{"CircleOfThree",
             {{"app/a/x.cpp", "app/b/y.h"}, {"app/b/y.cpp", "app/c/z.h"}, {"app/c/z.cpp", "app/a/x.h"}},
             "include circle: app/a -> app/b -> app/c -> app/a"},
        Case{"DownwardIncludesAreFine",
             {{"engine/gfx/ui_pass.cpp", "engine/ui/canvas.h"},
              {"engine/assets/bundle.cpp", "engine/anim/animator.h"},
              {"app/shade/SunPanel.cpp", "app/capture/Screenshot.h"},
              {"apps/shadeview/app.cpp", "apps/shadeview-service/service.h"},
              {"tools/fidelity/main.cpp", "app/setup/register_all.h"},
              {"bench/frame.cpp", "apps/shadeview/app.h"},
              {"engine/ui/canvas.cpp", "engine/ui/rect_transform.h"}},
             nullptr}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The path is cut at its second slash: in "engine/assets/gltf/builder.cpp" that is index 13,
// leaving "engine/assets". For bench the cut comes at the first slash, so its files count as one
// folder.
TEST(Layering, FoldersAreReadOffThePath) {
  EXPECT_EQ(folder_of("engine/assets/gltf/builder.cpp"), "engine/assets");
  EXPECT_EQ(folder_of("app/shade/SunPanel.h"), "app/shade");
  EXPECT_EQ(folder_of("bench/room_builder.h"), "bench");
  EXPECT_EQ(folder_of("tools/catalogue-pictures/pictures.h"), "tools/catalogue-pictures");
}

}  // namespace
}  // namespace sv::layering
