/*
 * Checks that the catalogue components can be found by name in the registry and built from a node
 * file. Registration has to come before loading, because the file names its component types as
 * text. The second test also needs the UI types, since the Sync component refers to a Text.
 */
#include <gtest/gtest.h>

#include "app/catalogue/FileDownloader.h"
#include "app/catalogue/ServerGet.h"
#include "app/catalogue/ServerPost.h"
#include "app/catalogue/Sync.h"
#include "app/catalogue/register.h"
#include "engine/core/node_file.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"

namespace sv::app {

namespace {

TEST(CatalogueRegistration, TypesAreKnownByTheirNames) {
  register_catalogue_types();
  register_catalogue_types();  // idempotent
  auto& reg = sv::Registry::instance();
  ASSERT_NE(reg.find("Sync"), nullptr);
  // Lookup by C++ type and by name must give the same entry.
  EXPECT_EQ(reg.find<Sync>(), reg.find("Sync"));
  EXPECT_EQ(reg.find<ServerGet>(), reg.find("ServerGet"));
  EXPECT_EQ(reg.find<ServerPost>(), reg.find("ServerPost"));
  EXPECT_EQ(reg.find<FileDownloader>(), reg.find("FileDownloader"));
  EXPECT_NE(reg.find("Sync")->field("infoText"), nullptr);
  EXPECT_EQ(reg.find("Sync")->fields.size(), 1u) << "only the status line is authored";
}

TEST(CatalogueRegistration, StartScreenFileWiresTheStatusLine) {
  register_catalogue_types();
  sv::register_ui_types();
  sv::Scene scene;
  // The infoText field names a node and a component on it; loading has to turn that pair into a
  // reference to the live Text.
  auto nodes = sv::load_nodes(scene, std::string_view(R"({"name": "Start", "children": [
      {"name": "Status", "components": [{"type": "Text"}]},
      {"name": "Sync", "components": [{"type": "Sync", "fields": {"infoText": {"node": "Status", "component": "Text"}}}]}]})"));
  ASSERT_TRUE(nodes) << nodes.error().message;
  Sync* sync = scene.find("Start/Sync")->get_component<Sync>();
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->infoText.get(), scene.find("Start/Status")->get_component<sv::ui::Text>());
}

}  // namespace

}  // namespace sv::app
