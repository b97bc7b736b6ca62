// A bundle as the modelling tool exports it: a Blender script (tests/bundles/models) run
// headless through the shared model helpers, read back with its references by name and path
// resolved and its action playing as the animator's state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine/anim/animator.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "tests/bundles/glb_util.h"
#include "tests/bundles/gltf_pack.h"
#include "tests/support/temp_dir.h"

namespace sv::app {

using namespace bundletest;

namespace {

TEST(BlenderExport, ReferencesByNameAndPathResolveAndTheActionIsTheAnimatorsClip) {
  if (std::system("command -v blender >/dev/null 2>&1") != 0) GTEST_SKIP() << "blender missing";
  register_probe();
  sv::test::TempDir tmp;
  const auto out = tmp.path() / "refs_probe.glb";
  const std::string cmd = "blender -b --factory-startup --python-exit-code 1 --python '" SV_SOURCE_DIR
                          "/tests/bundles/models/refs_probe.py' -- --out '" + out.string() + "' >'" +
                          (tmp.path() / "blender.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  sv::BundleReadOptions o;
  o.log_warnings = false;
  auto read = sv::read_bundle_file(out, "refs_probe", o);
  ASSERT_TRUE(read.ok()) << read.error().message;
  const sv::Bundle& b = **read;
  EXPECT_TRUE(b.warnings.empty()) << b.warnings[0];
  sv::Node* probe_node = b.asset("Probe");
  ASSERT_NE(probe_node, nullptr);
  auto* probe = probe_node->get_component<RefProbe>();
  ASSERT_NE(probe, nullptr);
  ASSERT_NE(probe_node->find("Frame/LeftBar"), nullptr);
  EXPECT_EQ(probe->target.get(), probe_node->find("Frame/LeftBar"));
  ASSERT_EQ(probe->targets.size(), 2u);
  EXPECT_EQ(probe->targets[0].get(), probe_node->find("Frame/RightBar"));
  EXPECT_EQ(probe->targets[1].get(), probe_node->find("Arm"));
  EXPECT_EQ(probe->slat.get(), b.template_node("Slat"));
  ASSERT_NE(probe->material, nullptr);
  EXPECT_EQ(probe->material, b.find_resource("material", "Frame"));
  EXPECT_EQ(probe->material->name, "Frame");
  EXPECT_EQ(probe->collider.get(), probe_node->get_component<sv::BoxCollider>());

  // The action: Blender's y is glTF's -z, so 0.5 m back along y is 0.5 m out along z here.
  sv::Scene live;
  live.make_active();
  sv::Node& placed = sv::instantiate(*probe_node);
  auto* anim = placed.get_component<sv::Animator>();
  ASSERT_NE(anim, nullptr);
  ASSERT_EQ(anim->states.size(), 2u);
  ASSERT_TRUE(anim->states[1].clip);
  EXPECT_EQ(anim->states[1].clip->name, "ArmOut");
  EXPECT_NEAR(anim->states[1].clip->length(), 1.0f, 1e-3f);
  EXPECT_EQ(anim->current_state_name(), "0in");
  anim->set_trigger("Out");
  anim->advance(0.01f);
  EXPECT_EQ(anim->current_state_name(), "1out");
  anim->advance(2.0f);  // past the end: the clip holds its last pose
  const sv::Vec3 p = placed.find("Arm")->transform().local_position();
  EXPECT_NEAR(p.x, 0, 1e-4f);
  EXPECT_NEAR(p.y, 1.0f, 1e-4f);
  EXPECT_NEAR(p.z, 0.5f, 1e-4f);
}

// One clip keyed on two roots: the exporter joins the same-named tracks into one glTF
// animation, whose channels are both at the path "" of their own tree. Each root's animator
// moves its own root.
TEST(BlenderExport, AClipAcrossTwoAssetsMovesEachAssetByItsOwnChannels) {
  if (std::system("command -v blender >/dev/null 2>&1") != 0) GTEST_SKIP() << "blender missing";
  sv::test::TempDir tmp;
  const auto out = tmp.path() / "two_roots.glb";
  const std::string cmd = "blender -b --factory-startup --python-exit-code 1 --python '" SV_SOURCE_DIR
                          "/tests/bundles/models/two_roots.py' -- --out '" + out.string() + "' >'" +
                          (tmp.path() / "blender.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const Json j = gltf_json(out);
  ASSERT_EQ(j["animations"].size(), 1u) << "the exporter no longer joins same-named tracks";
  ASSERT_EQ(j["animations"][0]["channels"].size(), 2u);

  sv::BundleReadOptions o;
  o.log_warnings = false;
  auto read = sv::read_bundle_file(out, "two_roots", o);
  ASSERT_TRUE(read.ok()) << read.error().message;
  sv::Scene live;
  live.make_active();
  sv::Node& left = sv::instantiate(*(*read)->asset("Left"));
  sv::Node& right = sv::instantiate(*(*read)->asset("Right"));
  for (sv::Node* n : {&left, &right}) {
    auto* anim = n->get_component<sv::Animator>();
    ASSERT_NE(anim, nullptr);
    anim->advance(2.0f);  // past the end: the last pose
  }
  // Blender's z is up (the engine's y); the engine's x is glTF's -x.
  const sv::Vec3 l = left.transform().local_position(), r = right.transform().local_position();
  EXPECT_NEAR(glm::distance(l, sv::Vec3(0, 1, 0)), 0, 1e-4f) << l.x << ", " << l.y << ", " << l.z;
  EXPECT_NEAR(glm::distance(r, sv::Vec3(-2, 3, 0)), 0, 1e-4f) << r.x << ", " << r.y << ", " << r.z;
}

// Blender's own exporter, without our helpers: custom-property booleans arrive as 0 and 1,
// and a Mapping node's turn as KHR_texture_transform.
TEST(BlenderStockExport, BooleansWrittenAsNumbersAndTheMappingNodesTurnReadAsBlenderMeansThem) {
  if (std::system("command -v blender >/dev/null 2>&1") != 0) GTEST_SKIP() << "blender missing";
  sv::test::TempDir tmp;
  const auto out = tmp.path() / "stock_export.glb";
  const std::string cmd = "blender -b --factory-startup --python-exit-code 1 --python '" SV_SOURCE_DIR
                          "/tests/bundles/models/stock_export.py' -- --out '" + out.string() + "' >'" +
                          (tmp.path() / "blender.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const Json j = gltf_json(out);
  ASSERT_EQ(j["nodes"][1]["extras"]["active"], 0) << "the exporter no longer writes booleans as numbers";

  sv::BundleReadOptions o;
  o.log_warnings = false;
  auto read = sv::read_bundle_file(out, "stock_export", o);
  ASSERT_TRUE(read.ok()) << read.error().message;
  const sv::Bundle& b = **read;
  for (const auto& w : b.warnings) ADD_FAILURE() << w;
  sv::Node* probe = b.asset("Probe");
  ASSERT_NE(probe, nullptr);
  EXPECT_FALSE(probe->find("Hidden")->active_self());
  EXPECT_TRUE(probe->find("Shown")->active_self());
  const auto colliders = probe->get_components<sv::BoxCollider>();
  ASSERT_EQ(colliders.size(), 2u);
  EXPECT_FALSE(colliders[0]->enabled());
  EXPECT_TRUE(colliders[0]->is_trigger);
  EXPECT_TRUE(colliders[1]->enabled());
  EXPECT_FALSE(colliders[1]->is_trigger);

  // The plane's corners: Blender's UV (0, 0) at its (-1, -1) corner, its y the engine's -z
  // and its x the engine's -x; the Mapping node turns the UV by 0.5 rad and moves it by
  // (0.1, 0.2), by Blender's formula. Blender and the engine both measure v from the bottom.
  sv::Node* awning = probe->find("Awning");
  ASSERT_NE(awning, nullptr);
  const sv::Mesh& mesh = *awning->get_component<sv::MeshFilter>()->mesh;
  const auto material = std::dynamic_pointer_cast<sv::Material>(b.find_resource("material", "Fabric"));
  ASSERT_NE(material, nullptr);
  const sv::Material& m = *material;
  const sv::Vec2 scale = m.get_texture_scale(sv::Material::main_texture_property);
  const sv::Vec2 offset = m.get_texture_offset(sv::Material::main_texture_property);
  ASSERT_EQ(mesh.positions().size(), 4u);
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  for (std::size_t i = 0; i < 4; ++i) {
    const sv::Vec3 p = mesh.positions()[i];
    const sv::Vec2 uv((1 - p.x) / 2, (1 - p.z) / 2);
    const sv::Vec2 blender(c * uv.x - s * uv.y + 0.1f, s * uv.x + c * uv.y + 0.2f);
    const sv::Vec2 ours = mesh.uvs()[i] * scale + offset;
    EXPECT_NEAR(ours.x, blender.x, 1e-4f) << "corner " << i;
    EXPECT_NEAR(ours.y, blender.y, 1e-4f) << "corner " << i;
  }
}

}  // namespace

}  // namespace sv::app
