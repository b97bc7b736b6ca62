// Which components a product model bundle may attach: the app's model components, never
// the start-up, screen or capture ones, whatever the file lists.
#include <gtest/gtest.h>

#include "app/bundles/register.h"
#include "app/common/model_component.h"
#include "app/catalogue/Sync.h"
#include "app/catalogue/register.h"
#include "engine/core/field_json.h"
#include "engine/core/instantiate.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "tests/bundles/glb_util.h"

namespace sv::app {

namespace {

struct WidthStandIn : sv::Component {
  float w = 0;
};

TEST(ModelComponents, ABundleListingSyncGetsNoSyncAndSaysSo) {
  register_catalogue_types();
  register_bundles_types();
  sv::register_type<WidthStandIn>("SetWidth").field("w", &WidthStandIn::w);
  note_model_component("SetWidth");  // the stand-in takes the model component's place

  sv::BundleSource s;
  s.meshes = {bundletest::plain_tri()};
  sv::BundleSource::NodeSource n;
  n.name = "Product";
  n.extras = bundletest::Json::parse(R"({"components": [
      {"type": "Sync", "fields": {}}, {"type": "SetWidth", "fields": {"w": 2}},
      {"type": "AssetLoader"}, {"type": "BoxCollider", "fields": {"size": [1, 1, 1]}}]})");
  s.nodes = {n};
  s.assets = {0};
  sv::BundleReadOptions o;
  o.log_warnings = false;
  auto b = sv::read_bundle(*sv::write_glb(s), "hostile", o);
  ASSERT_TRUE(b.ok()) << b.error().message;

  sv::Scene live;
  live.make_active();
  sv::Node& placed = sv::instantiate(*(*b)->asset("Product"));
  EXPECT_EQ(placed.get_component<Sync>(), nullptr);
  EXPECT_EQ(live.find_object_of_type<Sync>(true), nullptr);
  ASSERT_NE(placed.get_component<WidthStandIn>(), nullptr);  // a model component still comes
  EXPECT_FLOAT_EQ(placed.get_component<WidthStandIn>()->w, 2);
  EXPECT_NE(placed.get_component<sv::BoxCollider>(), nullptr);

  const auto& w = (*b)->warnings;
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NE(w[0].find("\"Sync\" is not a model component"), std::string::npos) << w[0];
  EXPECT_NE(w[0].find("bundle hostile"), std::string::npos) << w[0];
  EXPECT_NE(w[1].find("\"AssetLoader\" is not a model component"), std::string::npos) << w[1];
}

// A model component whose counter is run-time state: a bundle that lists it gets the
// component with the counter at its default, a warning naming the field, and a clone of the
// placed model starts afresh too.
struct CountingStandIn : sv::Component {
  float w = 0;
  int count = 0;
  static void reflect(sv::TypeBuilder<CountingStandIn>& t) {
    t.field("w", &CountingStandIn::w).state("count", &CountingStandIn::count);
  }
};

TEST(ModelComponents, RunTimeStateInABundleIsNotReadAndNotCopied) {
  register_bundles_types();
  sv::register_component<CountingStandIn>("SetHeight");
  note_model_component("SetHeight");

  sv::BundleSource s;
  s.meshes = {bundletest::plain_tri()};
  sv::BundleSource::NodeSource n;
  n.name = "Product";
  n.extras = bundletest::Json::parse(R"({"components": [{"type": "SetHeight", "fields": {"w": 2, "count": 7}}]})");
  s.nodes = {n};
  s.assets = {0};
  sv::BundleReadOptions o;
  o.log_warnings = false;
  auto b = sv::read_bundle(*sv::write_glb(s), "stateful", o);
  ASSERT_TRUE(b.ok()) << b.error().message;
  ASSERT_EQ((*b)->warnings.size(), 1u);
  EXPECT_NE((*b)->warnings[0].find("count"), std::string::npos) << (*b)->warnings[0];
  EXPECT_NE((*b)->warnings[0].find("run-time state"), std::string::npos) << (*b)->warnings[0];

  sv::Scene live;
  live.make_active();
  sv::Node& placed = sv::instantiate(*(*b)->asset("Product"));
  auto* c = placed.get_component<CountingStandIn>();
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->w, 2);
  EXPECT_EQ(c->count, 0);
  c->count = 4;
  auto* again = sv::instantiate(placed).get_component<CountingStandIn>();
  ASSERT_NE(again, nullptr);
  EXPECT_FLOAT_EQ(again->w, 2);
  EXPECT_EQ(again->count, 0);
}

}  // namespace

}  // namespace sv::app
