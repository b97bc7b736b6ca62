/*
 * Feeds glTF binary files to sv::read_bundle and checks the bundle that comes out, or the message
 * of the refusal. Inputs come by two routes: a BundleSource written by sv::write_glb, which serves
 * for round trips and references, and JSON plus raw bytes put together by hand, which can express
 * faults that a writer would not produce. The fixture registers the RefProbe component before a
 * test reads a file, because components named in node extras are built by type name. Most refusal
 * tests start from a triangle known to read, spoil one thing in a fresh copy and look for the
 * matching text. The sample product test differs in reading a file from the build folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "app/colours/ColorSetter.h"
#include "engine/assets/bundle.h"
#include "engine/assets/files.h"
#include "engine/core/field_json.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/gfx/png.h"
#include "engine/render/renderer.h"
#include "tests/bundles/glb_util.h"

namespace sv::app {

using namespace bundletest;
using sv::Vec2;
using sv::Vec3;

namespace {

// Compares axis by axis within 1e-5, since mirroring and the trip through floats and quaternions
// need not give back identical bits. Failures are reported from these lines rather than the
// caller's, so `what` has to tell which value was off. The checks are non-fatal: a caller in a
// loop goes on and reports further mismatches too.
void expect_near(Vec3 a, Vec3 b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// Takes the options by value, so switching the log off does not reach the caller's copy; the
// warnings are still collected in the bundle, where tests look for them. A failed read records a
// test failure and returns null, which is why callers assert the pointer before using it. Bundles
// read here are called "test", a name that the warning test expects to find in the text.
std::shared_ptr<sv::Bundle> read(const std::vector<std::uint8_t>& glb, sv::BundleReadOptions o = {}) {
  o.log_warnings = false;
  auto b = sv::read_bundle(glb, "test", o);
  EXPECT_TRUE(b.ok()) << b.error().message;
  return b ? *b : nullptr;
}

// Runs once per test, so in one test program register_probe is called many times over and has to
// tolerate repetition. Without it RefProbe would be an unknown type, and the reader would skip the
// component with a warning, as it does NoSuchType.
class BundleReader : public ::testing::Test {
 protected:
  void SetUp() override { register_probe(); }
};

// The source stays in memory after writing and serves as the expected value, so a change to
// rich_source mostly carries over by itself. The literals below, such as node indexes, names,
// weights and colours, do not follow it and have to be changed by hand.
TEST_F(BundleReader, RoundTripKeepsNodesMeshesShapesMaterialsAndComponents) {
  const sv::BundleSource src = rich_source();
  auto glb = sv::write_glb(src);
  ASSERT_TRUE(glb.ok()) << glb.error().message;
  auto b = read(*glb);
  ASSERT_TRUE(b);

  // Scenes: one asset, one template; the node in no scene is not built.
  ASSERT_EQ(b->asset_names(), std::vector<std::string>{"Product"});
  ASSERT_EQ(b->templates.size(), 1u);
  ASSERT_EQ(b->nodes.size(), 5u);
  // The slot remains, as null, so that positions in `nodes` go on matching the node indexes of the
  // file. Code that walks the list has to allow for null entries.
  EXPECT_EQ(b->nodes[4], nullptr);
  sv::Node* product = b->asset("Product");
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(b->template_node("Slat"), b->nodes[3]);
  EXPECT_FALSE(b->nodes[3]->active_self());
  EXPECT_EQ(b->nodes[3]->tag(), "REDONY_ITEM");
  EXPECT_EQ(product->tag(), "REDONY_ITEM");
  ASSERT_EQ(product->child_count(), 2u);
  EXPECT_EQ(product->child(0)->name(), "Shaped");
  EXPECT_EQ(product->child(1)->name(), "Plain");

  // Transforms in the engine's space come back as written.
  expect_near(product->transform().local_position(), src.nodes[0].position, "position");
  expect_near(product->transform().local_scale(), src.nodes[0].scale, "scale");
  expect_near(product->transform().local_euler_angles(), {10, 20, 30}, "rotation");
  expect_near(product->child(0)->transform().local_position(), src.nodes[1].position, "child position");

  // The blend-shape mesh: shared vertices, two submeshes, shapes by name, weights 0-100.
  auto* shaped = product->child(0)->get_component<sv::BlendShapeRenderer>();
  ASSERT_NE(shaped, nullptr);
  const sv::Mesh& m = *shaped->shared_mesh();
  const sv::Mesh& want = *src.meshes[0];
  ASSERT_EQ(m.vertex_count(), want.vertex_count());
  for (std::size_t i = 0; i < m.vertex_count(); ++i) {
    expect_near(m.positions()[i], want.positions()[i], "vertex " + std::to_string(i));
    expect_near(m.normals()[i], want.normals()[i], "normal " + std::to_string(i));
    EXPECT_NEAR(m.uvs()[i].x, want.uvs()[i].x, 1e-6f);
    EXPECT_NEAR(m.uvs()[i].y, want.uvs()[i].y, 1e-6f);
  }
  // Two submeshes stand for the two primitives of the mesh. They share one vertex list, so the
  // index lists can be compared with the source directly, with no offset added.
  ASSERT_EQ(m.submesh_count(), 2u);
  EXPECT_EQ(m.indices(0), want.indices(0));  // winding survives the two mirrorings
  EXPECT_EQ(m.indices(1), want.indices(1));
  ASSERT_EQ(m.blend_shape_count(), 2u);
  EXPECT_EQ(m.blend_shape_index("width"), 0);
  EXPECT_EQ(m.blend_shape_index("height"), 1);
  // The first shape has position deltas alone and the second is where normal deltas are compared.
  // The check after the loop wants the missing normals to stay an empty list; zeros are filled in
  // when a target does name a normal accessor, as the test of accessors without data shows.
  for (std::size_t v = 0; v < 4; ++v) {
    expect_near(m.blend_shape(0).delta_positions[v], want.blend_shape(0).delta_positions[v], "width delta");
    expect_near(m.blend_shape(1).delta_normals[v], want.blend_shape(1).delta_normals[v], "height normal delta");
  }
  EXPECT_TRUE(m.blend_shape(0).delta_normals.empty());
  EXPECT_FLOAT_EQ(shaped->get_blend_shape_weight(0), 25);
  EXPECT_FLOAT_EQ(shaped->get_blend_shape_weight(1), 0);
  auto* plain_filter = product->child(1)->get_component<sv::MeshFilter>();
  ASSERT_NE(plain_filter, nullptr);
  EXPECT_NE(product->child(1)->get_component<sv::MeshRenderer>(), nullptr);
  EXPECT_EQ(plain_filter->mesh->blend_shape_count(), 0u);
  // Compares pointers, not contents: the filter refers to the bundle's own mesh instead of holding
  // a copy.
  EXPECT_EQ(plain_filter->mesh, b->meshes[1]);

  // Materials, per submesh, with every property kind and the texture pixels.
  ASSERT_EQ(shaped->material_count(), 2u);
  const auto frame = shaped->shared_material(0);
  const auto cloth = shaped->shared_material(1);
  EXPECT_EQ(frame->name, "Frame");
  EXPECT_EQ(frame->shader()->name, "Standard");
  EXPECT_EQ(frame->color(), (sv::Color{0.2f, 0.3f, 0.4f, 1}));
  EXPECT_FLOAT_EQ(frame->get_float("_SideOffsetX"), 0.5f);
  EXPECT_FLOAT_EQ(frame->get_float("_Glossiness"), 0.25f);
  EXPECT_EQ(cloth->shader()->name, "Custom/Cloth");  // unknown here: a placeholder of that name
  ASSERT_TRUE(cloth->main_texture());
  EXPECT_EQ(cloth->main_texture()->name, "Fabric");
  EXPECT_NEAR(cloth->main_texture_scale().x, 2, 1e-6f);
  EXPECT_NEAR(cloth->main_texture_scale().y, 3, 1e-6f);
  EXPECT_NEAR(cloth->main_texture_offset().x, 0.25f, 1e-6f);
  EXPECT_NEAR(cloth->main_texture_offset().y, 0.5f, 1e-6f);
  EXPECT_EQ(cloth->get_vector("_Tint"), sv::Vec4(0.5f, 0.6f, 0.7f, 0.8f));
  EXPECT_EQ(cloth->alpha_mode(), sv::AlphaMode::mask);
  EXPECT_FLOAT_EQ(cloth->alpha_cutoff(), 0.3f);
  EXPECT_TRUE(cloth->double_sided());
  EXPECT_EQ(cloth->render_queue(), 2450);
  ASSERT_TRUE(cloth->get_texture("_DetailTex"));
  EXPECT_FALSE(cloth->get_texture("_DetailTex")->repeat);
  EXPECT_EQ(cloth->get_texture_scale("_DetailTex"), Vec2(4, 4));
  const auto& pixels = cloth->main_texture()->image;
  // The sides differ, 5 by 3, so a reader that swapped width and height would be caught here
  // before the pixels are compared.
  ASSERT_EQ(pixels->width, 5);
  ASSERT_EQ(pixels->height, 3);
  EXPECT_EQ(pixels->pixels, src.textures[0]->image->pixels);

  // Components from extras: fields, every reference kind, and the unknown type skipped.
  auto* box = product->get_component<sv::BoxCollider>();
  ASSERT_NE(box, nullptr);
  expect_near(box->size, {1, 1, 0.1f}, "box size");
  auto* probe = product->get_component<RefProbe>();
  ASSERT_NE(probe, nullptr);
  EXPECT_FALSE(probe->enabled());
  EXPECT_EQ(probe->target.get(), product->child(0));
  ASSERT_EQ(probe->targets.size(), 2u);
  EXPECT_EQ(probe->targets[0].get(), product->child(1));
  EXPECT_EQ(probe->targets[1].get(), product);
  EXPECT_EQ(probe->slat.get(), b->template_node("Slat"));
  // Pointer equality again: the probe must hold the very material the renderer draws with,
  // otherwise a change made through one would not show in the other. The mesh and texture checks
  // below follow the same rule.
  EXPECT_EQ(probe->material, cloth);
  EXPECT_EQ(probe->mesh, shaped->shared_mesh());
  EXPECT_EQ(probe->texture, cloth->main_texture());
  EXPECT_EQ(probe->collider.get(), box);
  EXPECT_FLOAT_EQ(probe->amount, 2.5f);
  EXPECT_EQ(probe->label, "hello");
  // The exact count matters. A second warning would mean that some reference or property of the
  // rich source was dropped, even if the checks above happened to pass.
  ASSERT_EQ(b->warnings.size(), 1u);
  EXPECT_NE(b->warnings[0].find("NoSuchType"), std::string::npos);
}

// What one placed model may cost is bounded before anything is built: a few megabytes can
// name ten thousand nodes, each drawing its own deformable mesh with a component.
TEST_F(BundleReader, AModelPastItsBudgetIsRefusedNamingTheFigureAndTheSetting) {
  // One root and 10,000 children, each drawing the same mesh and carrying one component. This
  // gives 10,001 nodes but 10,000 components and mesh placements, so the figures in the messages
  // tell which count was taken.
  GltfFile f;
  const int mesh = f.triangle_mesh("Cloth", 2);
  const int root = f.node({{"name", "Many"}});
  for (int i = 0; i < 10000; ++i)
    f.node({{"name", "N" + std::to_string(i)},
            {"mesh", mesh},
            {"extras", {{"components", Json::array({Json{{"type", "RefProbe"}, {"fields", Json::object()}}})}}}},
           root);
  const auto glb = f.glb();
  struct Case {
    const char* name;
    std::function<void(sv::BundleReadOptions&)> set;
    const char* says;  // empty: read
  };
  // A limit of 0 means no limit. The cases lift one limit after another, so that the next check is
  // the one that refuses: nodes, then components, then mesh instances, then memory. The component
  // limit of 9999 is exceeded by just one. For memory, 703 KB over 10,000 placements is about 72
  // bytes each, although the mesh is stored once; 100 << 10 is 102,400 bytes, printed as 100 KB.
  const Case cases[] = {
      {"the defaults", [](sv::BundleReadOptions&) {}, " has 10001 nodes; at most 5000 are allowed (the \"maxNodes\" setting)"},
      {"components", [](sv::BundleReadOptions& o) { o.max_nodes = 0, o.max_components = 9999; },
       " has 10000 components; at most 9999 are allowed (the \"maxComponents\" setting)"},
      {"mesh instances",
       [](sv::BundleReadOptions& o) { o.max_nodes = o.max_components = 0, o.max_mesh_instances = 100; },
       " has 10000 nodes drawing a mesh; at most 100 are allowed (the \"maxMeshInstances\" setting)"},
      {"memory",
       [](sv::BundleReadOptions& o) { o.max_nodes = o.max_components = o.max_mesh_instances = 0, o.max_model_bytes = 100 << 10; },
       ": its meshes would take about 703 KB once placed; at most 100 KB are allowed (the \"maxModelBytes\" setting)"},
      {"all lifted", [](sv::BundleReadOptions& o) { o.max_nodes = o.max_components = o.max_mesh_instances = o.max_model_bytes = 0; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sv::BundleReadOptions o;
    o.log_warnings = false;
    c.set(o);
    auto b = sv::read_bundle(glb, "many", o);
    if (!*c.says) {
      EXPECT_TRUE(b) << b.error().message;
      continue;
    }
    ASSERT_FALSE(b);
    // The whole message is compared, including the spacing, so the expected texts begin with the
    // space or colon that follows the bundle's name.
    EXPECT_EQ(b.error().message, std::string("bundle many") + c.says);
  }
}

TEST_F(BundleReader, InstantiatedAssetRemapsInsideReferencesAndKeepsTemplates) {
  auto glb = sv::write_glb(rich_source());
  ASSERT_TRUE(glb.ok());
  auto b = read(*glb);
  ASSERT_TRUE(b);
  sv::Scene live;
  live.make_active();
  // Cloning starts at the asset root. The probe's target lies below that root and is redirected to
  // its counterpart in the copy; the Slat template lies outside it, is not cloned, and so the
  // reference still points into the bundle.
  sv::Node& copy = sv::instantiate(*b->asset("Product"));
  auto* probe = copy.get_component<RefProbe>();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->target.get(), copy.child(0));  // inside the clone: remapped
  EXPECT_EQ(probe->slat.get(), b->template_node("Slat"));  // templates stay in the bundle
  auto* r = copy.child(0)->get_component<sv::BlendShapeRenderer>();
  ASSERT_NE(r, nullptr);
  // The mesh is shared between the copy and the bundle while weights belong to the renderer.
  // Setting the copy to 100 must therefore leave the bundle's renderer at its 25, or later copies
  // would start out already stretched.
  EXPECT_EQ(r->shared_mesh(), b->meshes[0]);
  r->set_blend_shape_weight(0, 100);  // the clone's weights are its own
  EXPECT_FLOAT_EQ(b->asset("Product")->child(0)->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(0), 25);
}

TEST_F(BundleReader, ReferencesIntoADependencyResolveByName) {
  sv::BundleSource dep_src = rich_source();
  auto dep = read(*sv::write_glb(dep_src));
  ASSERT_TRUE(dep);
  // The helper named this bundle "test". References look a dependency up by its name, so it has to
  // be "common" before the second bundle is read.
  dep->name = "common";

  sv::BundleSource s;
  s.meshes = {plain_tri()};
  sv::BundleSource::NodeSource n;
  n.name = "User";
  n.extras = Json::parse(R"({"components": [{"type": "RefProbe", "fields": {
      "material": {"bundle": "common", "material": "Cloth"},
      "slat": {"bundle": "common", "template": "Slat"},
      "mesh": {"bundle": "missing", "mesh": "Tri"}}}]})");
  s.nodes = {n};
  s.assets = {0};
  sv::BundleReadOptions o;
  o.dependencies = {dep};
  // The dependencies are passed in as bundles already read; the reader binds to their objects
  // while it builds the components. The user bundle has no materials or templates of its own, so
  // the matches below can come from the dependency alone.
  auto b = read(*sv::write_glb(s), o);
  ASSERT_TRUE(b);
  auto* probe = b->asset("User")->get_component<RefProbe>();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->material, dep->materials[1]);
  EXPECT_EQ(probe->slat.get(), dep->template_node("Slat"));
  // The dependency does contain a mesh called "Tri", yet the field stays null: a reference that
  // names a bundle is not looked up in another one when that bundle was not supplied. The read
  // itself still succeeds, with a warning.
  EXPECT_EQ(probe->mesh, nullptr);
  ASSERT_FALSE(b->warnings.empty());
  EXPECT_NE(b->warnings[0].find("missing"), std::string::npos);
}

// What a modeller types in Blender's custom-properties panel: names, and node paths from the
// root of the asset the component sits on.
TEST_F(BundleReader, ReferencesByNameAndPathResolveInsideTheBundle) {
  sv::BundleSource s = rich_source();
  // Three ways to write a node path appear here. "Shaped" is relative to the asset's root,
  // "Product/Plain" begins with the root's own name, and an empty path is the root itself. A
  // collider reference needs the component type beside the path, since the path alone ends at a
  // node.
  s.nodes[0].extras = Json::parse(R"({"components": [
      {"type": "BoxCollider", "fields": {"size": [1, 1, 1]}},
      {"type": "RefProbe", "fields": {
         "target": {"node": "Shaped"}, "targets": [{"node": "Product/Plain"}, {"node": ""}],
         "slat": {"template": "Slat"}, "material": {"material": "Cloth"}, "mesh": {"mesh": "Tri"},
         "texture": {"texture": "Edge"}, "collider": {"node": "", "component": "BoxCollider"}}}]})");
  // On a template, paths start at the template's root.
  s.nodes[3].extras = Json::parse(R"({"active": false, "components": [
      {"type": "RefProbe", "fields": {"target": {"node": ""}, "slat": "Slat"}}]})");
  auto b = read(*sv::write_glb(s));
  ASSERT_TRUE(b);
  // Streaming the first warning is fine although the list should be empty, because the message is
  // evaluated only when the expectation has failed and there is a warning to show.
  EXPECT_TRUE(b->warnings.empty()) << b->warnings[0];
  sv::Node* product = b->asset("Product");
  auto* probe = product->get_component<RefProbe>();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->target.get(), product->find("Shaped"));
  ASSERT_EQ(probe->targets.size(), 2u);
  EXPECT_EQ(probe->targets[0].get(), product->find("Plain"));
  EXPECT_EQ(probe->targets[1].get(), product);
  EXPECT_EQ(probe->slat.get(), b->template_node("Slat"));
  EXPECT_EQ(probe->material, b->materials[1]);
  EXPECT_EQ(probe->mesh, b->meshes[1]);
  EXPECT_EQ(probe->texture, b->textures[1]);
  EXPECT_EQ(probe->collider.get(), product->get_component<sv::BoxCollider>());
  auto* on_slat = b->template_node("Slat")->get_component<RefProbe>();
  ASSERT_NE(on_slat, nullptr);
  EXPECT_EQ(on_slat->target.get(), b->template_node("Slat"));
  // The template's field was written as the bare string "Slat" instead of an object with a
  // "template" key, and resolves the same way. It also shows that a template may refer to itself.
  EXPECT_EQ(on_slat->slat.get(), b->template_node("Slat"));

  // The instance's references point into the instance.
  sv::Scene live;
  live.make_active();
  sv::Node& copy = sv::instantiate(*product);
  EXPECT_EQ(copy.get_component<RefProbe>()->targets[0].get(), copy.find("Plain"));
}

TEST_F(BundleReader, AnUnresolvedNameIsAWarningNamingBundleNodeComponentAndField) {
  struct Case {
    const char* field;
    const char* ref;
    const char* name;
  };
  // One case per kind of reference the probe can hold. The path or name in each is absent from
  // rich_source, and must appear in the warning exactly as typed so that a modeller can search for
  // it.
  const Case cases[] = {
      {"target", R"({"node": "Frame/LeftBar"})", "Frame/LeftBar"},
      {"slat", R"({"template": "Lamella"})", "Lamella"},
      {"material", R"({"material": "Chrome"})", "Chrome"},
      {"mesh", R"({"mesh": "Cylinder"})", "Cylinder"},
      {"texture", R"({"texture": "Stripes"})", "Stripes"},
      {"collider", R"({"node": "Nowhere", "component": "BoxCollider"})", "Nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    sv::BundleSource s = rich_source();
    // Replaces the root's extras entirely, which also removes the unknown component that gives
    // rich_source its usual warning. That is why exactly one warning is expected: it can only be
    // the one for the broken reference.
    s.nodes[0].extras = Json{{"components", {{{"type", "RefProbe"}, {"fields", {{c.field, Json::parse(c.ref)}}}}}}};
    auto b = read(*sv::write_glb(s));
    ASSERT_TRUE(b);
    ASSERT_EQ(b->warnings.size(), 1u);
    const std::string& w = b->warnings[0];
    for (const std::string& part : {std::string("bundle test"), std::string("Product"), std::string("RefProbe"),
                                    std::string(c.field), std::string(c.name)})
      EXPECT_NE(w.find(part), std::string::npos) << w << " lacks " << part;
  }
}

// The sample product's sizing component lives in the app; the reader only needs its name.
struct SizerStandIn : sv::Component {};

// Reads the sample from the build folder, so the sample has to be built before this test can pass.
// Its expected figures describe that model and must change together with it.
TEST_F(BundleReader, TheBuiltSampleProductHasItsShapesMaterialsAndTemplates) {
  // Registration and permission both come before the read, because the components are created
  // while the file is read. Leaving a type out would cost a warning, and the test demands that
  // there are none.
  sv::register_type<SizerStandIn>("SimpleSizedProduct");
  sv::allow_in_model_bundles("SimpleSizedProduct");
  sv::register_component<sv::app::ColorSetter>("ColorSetter");
  sv::allow_in_model_bundles("ColorSetter");
  auto b = sv::read_bundle_file(SV_BINARY_DIR "/service/v7/data/samples/Android/framed_product", "framed_product");
  ASSERT_TRUE(b.ok()) << b.error().message;
  sv::Node* product = (*b)->asset("FramedProduct");
  ASSERT_NE(product, nullptr);
  ASSERT_NE((*b)->template_node("Slat"), nullptr);
  EXPECT_TRUE((*b)->warnings.empty());
  sv::Node* frame = product->find("Frame");
  sv::Node* panel = product->find("Panel");
  ASSERT_TRUE(frame && panel);
  auto* fr = frame->get_component<sv::BlendShapeRenderer>();
  auto* pr = panel->get_component<sv::BlendShapeRenderer>();
  ASSERT_TRUE(fr && pr);
  EXPECT_EQ(fr->shared_material()->name, "Frame");
  EXPECT_EQ(pr->shared_material()->name, "Fabric");
  // The model's authored display colour (0.2196, 0.2431, 0.2588) is held in linear light,
  // the same as the file's own baseColorFactor.
  const sv::Color frame_colour = fr->shared_material()->color();
  // The expected values follow from the sRGB curve. For red, ((0.2196 + 0.055) / 1.055) to the
  // power 2.4 is about 0.0395. A reader that converted twice, or kept the display value 0.2196,
  // would be far outside the tolerance.
  EXPECT_NEAR(frame_colour.r, 0.03955f, 2e-4f);
  EXPECT_NEAR(frame_colour.g, 0.04817f, 2e-4f);
  EXPECT_NEAR(frame_colour.b, 0.05448f, 2e-4f);
  ASSERT_TRUE(pr->shared_material()->main_texture());
  EXPECT_EQ(pr->shared_material()->main_texture()->width(), 64);
  // The colour pickers reach the frame and the fabric through the model's own materials.
  auto* setter = product->get_component<sv::app::ColorSetter>();
  ASSERT_NE(setter, nullptr);
  ASSERT_EQ(setter->firstMaterial.size(), 1u);
  // The setter must hold the same material object as the frame's renderer. With an equal but
  // separate material, picking a colour would change something that is not drawn.
  EXPECT_EQ(setter->firstMaterial[0].material, fr->shared_material());
  EXPECT_EQ(setter->firstMaterial[0].parameter, "_Color");
  EXPECT_TRUE(setter->secondMaterial.empty());
  ASSERT_EQ(setter->thirdMaterial.size(), 1u);
  EXPECT_EQ(setter->thirdMaterial[0].material, pr->shared_material());
  EXPECT_EQ(setter->thirdMaterial[0].parameter, "_MainTex");
  auto* box = product->get_component<sv::BoxCollider>();
  ASSERT_NE(box, nullptr);
  expect_near(box->size, {1.0f, 1.2f, 0.06f}, "collider");

  // Width and height shapes: 1 m more each at weight 100, the frame standing on y = 0.
  sv::Scene live;
  live.make_active();
  sv::Node& copy = sv::instantiate(*product);
  auto* r = copy.find("Frame")->get_component<sv::BlendShapeRenderer>();
  const int w = r->shared_mesh()->blend_shape_index("width");
  const int h = r->shared_mesh()->blend_shape_index("height");
  ASSERT_GE(w, 0);
  ASSERT_GE(h, 0);
  // The bounds follow the current weights. At rest they measure 1.0 by 1.2; width at 100 adds its
  // full metre, giving 2.0, and height at 50 adds half of one, giving 1.7. The depth stays at
  // 0.06. The lower edge is checked last, because height must grow upwards from the floor and not
  // from the middle.
  expect_near(r->local_bounds().size(), {1.0f, 1.2f, 0.06f}, "rest size");
  r->set_blend_shape_weight(w, 100);
  r->set_blend_shape_weight(h, 50);
  expect_near(r->local_bounds().size(), {2.0f, 1.7f, 0.06f}, "stretched size");
  EXPECT_NEAR(r->local_bounds().min().y, 0.0f, 1e-5f);
}

// Mirroring x has to be applied consistently to positions, rotations and winding. Position (1, 2,
// 3) becomes (-1, 2, 3), and a turn of +90 degrees about y becomes -90, read back as 270. The
// index order 0, 1, 2 becomes 0, 2, 1, because a mirrored triangle would otherwise face the other
// way.
TEST_F(BundleReader, GltfSpaceIsMirroredIntoTheEnginesLeftHandedSpace) {
  Triangle t = triangle();
  t.gltf["nodes"][0]["translation"] = {1, 2, 3};
  t.gltf["nodes"][0]["rotation"] = {0, 0.70710678, 0, 0.70710678};  // +90 degrees about y
  auto b = read(t.glb());
  ASSERT_TRUE(b);
  sv::Node* n = b->asset("Tri");
  ASSERT_NE(n, nullptr);
  expect_near(n->transform().local_position(), {-1, 2, 3}, "translation");
  expect_near(n->transform().local_euler_angles(), {0, 270, 0}, "rotation");
  const sv::Mesh& m = *n->get_component<sv::MeshFilter>()->mesh;
  expect_near(m.positions()[1], {-1, 0, 0}, "x mirrored");
  EXPECT_EQ(m.indices(0), (std::vector<std::uint32_t>{0, 2, 1}));
  // The glTF front (+z, counter-clockwise there) stays the front: clockwise here.
  const Vec3 a = m.positions()[m.indices(0)[0]], bb = m.positions()[m.indices(0)[1]], c = m.positions()[m.indices(0)[2]];
  // Computes the face direction from the rewound indices, independently of the stored normals. If
  // either the mirroring or the rewinding were done without the other, the result would be (0, 0,
  // -1).
  expect_near(glm::normalize(glm::cross(bb - a, c - a)), {0, 0, 1}, "outward normal");
  expect_near(m.normals()[0], {0, 0, 1}, "computed normal");
}

// ---- refused input -----------------------------------------------------------------------

struct BadCase {
  const char* name;
  // A function rather than ready bytes, so that a file is built when its case is reached and the
  // lambdas can start from `good` or from a new triangle.
  std::function<std::vector<std::uint8_t>()> make;
  // The general table searches for this text within the message;
  // ARefusalNamesTheMeshPrimitiveAttributeAndAccessor compares it with the whole message, so there
  // it must be complete.
  const char* expect;  // part of the message
};

// Each call starts from a new triangle, so one case's damage does not carry over to the next. The
// callback may change both the JSON and the binary data before they are joined. One that lengthens
// the data also has to update the buffer's byteLength, as with_image does.
std::vector<std::uint8_t> mutated(const std::function<void(Triangle&)>& f) {
  Triangle t = triangle();
  f(t);
  return t.glb();
}

// Appends the picture behind the triangle's own data and describes it as a third buffer view,
// hence index 2. The offset is taken before the insert and the buffer length after it. No material
// is pointed at the texture, so the refusals show that pictures are checked even when nothing
// draws them.
std::vector<std::uint8_t> with_image(const std::vector<std::uint8_t>& image_bytes) {
  Triangle t = triangle();
  std::size_t at = t.bin.size();
  t.bin.insert(t.bin.end(), image_bytes.begin(), image_bytes.end());
  t.gltf["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", image_bytes.size()}});
  t.gltf["buffers"][0]["byteLength"] = t.bin.size();
  t.gltf["images"] = Json::array({{{"bufferView", 2}, {"mimeType", "image/png"}}});
  t.gltf["textures"] = Json::array({{{"source", 0}}});
  return t.glb();
}

TEST_F(BundleReader, RefusesBadInputWithAClearErrorAndNoCrash) {
  const std::vector<std::uint8_t> good = triangle().glb();
  // Reads the unspoiled triangle first. If that failed, the cases built from it could be refused
  // for a reason other than the one they introduce.
  ASSERT_TRUE(sv::read_bundle(good, "good").ok());
  // Each case should break one rule without tripping an earlier check. The misaligned accessor,
  // for example, starts at byte 2 and therefore also has its count lowered to 2: 2 + 2 * 12 is 26,
  // inside the 36-byte view, whereas three elements would end at 38 and be refused as past the
  // end. The cuts at 10 and 60 bytes fall in the 12-byte file header and in the JSON chunk, which
  // starts its text at byte 20.
  const std::vector<BadCase> cases = {
      {"empty", [] { return std::vector<std::uint8_t>{}; }, "truncated"},
      {"bad magic", [&] { auto g = good; g[0] = 'X'; return g; }, "magic"},
      {"version 1", [&] { auto g = good; g[4] = 1; return g; }, "version"},
      {"cut in the header", [&] { return std::vector<std::uint8_t>(good.begin(), good.begin() + 10); }, "truncated"},
      {"cut in the JSON", [&] { return std::vector<std::uint8_t>(good.begin(), good.begin() + 60); }, "truncated"},
      {"cut in the BIN", [&] { return std::vector<std::uint8_t>(good.begin(), good.end() - 10); }, "truncated"},
      {"JSON chunk not JSON", [] { return make_glb("{not json", {}); }, "not valid glTF"},
      {"accessor count past the view",
       [] { return mutated([](Triangle& t) { t.gltf["accessors"][0]["count"] = 4; }); }, "past the end"},
      {"accessor offset past the view",
       [] { return mutated([](Triangle& t) { t.gltf["accessors"][1]["byteOffset"] = 100; }); }, "past the end"},
      {"huge accessor count",
       [] { return mutated([](Triangle& t) { t.gltf["accessors"][0]["count"] = 4000000000u; }); }, "past the end"},
      {"view past the buffer",
       [] { return mutated([](Triangle& t) { t.gltf["bufferViews"][0]["byteLength"] = 1000; }); }, "past the end"},
      {"accessor that does not exist",
       [] { return mutated([](Triangle& t) { t.gltf["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 7; }); },
       "does not exist"},
      {"misaligned accessor",
       [] { return mutated([](Triangle& t) { t.gltf["accessors"][0]["byteOffset"] = 2; t.gltf["accessors"][0]["count"] = 2; }); },
       "aligned"},
      {"index out of range",
       [] { return mutated([](Triangle& t) { t.bin[36] = 9; }); }, "out of range"},
      {"external buffer",
       [] { return mutated([](Triangle& t) { t.gltf["buffers"].push_back({{"uri", "../../etc/passwd"}, {"byteLength", 4}}); }); },
       "external"},
      {"external image",
       [] { return mutated([](Triangle& t) { t.gltf["images"] = Json::array({{{"uri", "/etc/hostname"}}}); }); },
       "external"},
      {"image not a picture", [] { return with_image({1, 2, 3, 4, 5, 6, 7, 8}); }, "neither PNG nor JPEG"},
      {"image too large",
       [] {
         auto png = *sv::encode_png(sv::Image(1, 1));
         // Byte 16 follows the 8-byte PNG signature and the chunk's 4-byte length and 4-byte type,
         // so it is the top byte of the width, which turns from 1 into 0x7F000001. The message has
         // to speak of pixels, so the size must be judged from the header, before memory is set
         // aside for the picture.
         png[16] = 0x7F;  // width 2^31-ish in the header
         return with_image(png);
       },
       "pixels"},
      {"node cycle",
       [] { return mutated([](Triangle& t) { t.gltf["nodes"] = Json::parse(R"([{"children":[1]},{"children":[0]}])"); }); },
       "ancestor"},
      {"node with two parents",
       [] { return mutated([](Triangle& t) {
           t.gltf["nodes"] = Json::parse(R"([{"children":[2]},{"children":[2]},{}])");
           // Both parents are scene roots, so node 2 can be reached twice from the scene. Building
           // it would either duplicate the node or move it from one parent to the other.
           t.gltf["scenes"][0]["nodes"] = {0, 1}; }); },
       "more than one parent"},
      {"lines", [] { return mutated([](Triangle& t) { t.gltf["meshes"][0]["primitives"][0]["mode"] = 1; }); }, "mode"},
      {"sparse accessor with more replacements than elements",
       [] { return mutated([](Triangle& t) {
           // The triangle's own views double as sparse data: view 1 supplies the element numbers
           // and view 0 the new values. Four replacements are asked for while the accessor has
           // three elements.
           t.gltf["accessors"][0]["sparse"] = Json::parse(
               R"({"count":4,"indices":{"bufferView":1,"componentType":5123},"values":{"bufferView":0}})"); }); },
       "sparse count"},
      {"sparse indices out of range",
       [] { return mutated([](Triangle& t) {
           // The indices start at byte 36 and take two bytes each, low byte first, so byte 38
           // changes the second one from 1 to 7. The accessor has elements 0 to 2.
           t.bin[38] = 7;  // the second index
           t.gltf["accessors"][0]["sparse"] = Json::parse(
               R"({"count":2,"indices":{"bufferView":1,"componentType":5123},"values":{"bufferView":0}})"); }); },
       "out of range"},
      {"required extension",
       [] { return mutated([](Triangle& t) { t.gltf["extensionsRequired"] = {"KHR_materials_volume"}; t.gltf["extensionsUsed"] = {"KHR_materials_volume"}; }); },
       "requires the extension KHR_materials_volume"},
      {"Draco",
       [] { return mutated([](Triangle& t) { t.gltf["extensionsRequired"] = {"KHR_draco_mesh_compression"}; t.gltf["extensionsUsed"] = {"KHR_draco_mesh_compression"}; }); },
       "Draco (KHR_draco_mesh_compression)"},
      {"scene root that does not exist",
       [] { return mutated([](Triangle& t) { t.gltf["scenes"][0]["nodes"] = {5}; }); }, "does not exist"},
      {"NaN position",
       [] { return mutated([](Triangle& t) { const std::uint32_t nan = 0x7FC00000; std::memcpy(t.bin.data() + 4, &nan, 4); }); },
       "not finite"},
  };
  sv::LogCapture quiet;
  for (const auto& c : cases) {
    auto r = sv::read_bundle(c.make(), "bad");
    // Fatal on purpose: with no refusal there is no error to read in the lines below.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().message.find(c.expect), std::string::npos) << c.name << ": " << r.error().message;
    EXPECT_NE(r.error().message.find("bad"), std::string::npos) << c.name << " names the bundle";
  }
}

// The error names where the refused data is read, in full: the texts are put together only
// when a read fails, and each part must still be there.
TEST_F(BundleReader, ARefusalNamesTheMeshPrimitiveAttributeAndAccessor) {
  // The figures in the texts come from the triangle's layout: 36 bytes of positions, then the
  // indices at offset 36, in a buffer of 44 bytes. Four positions of 12 bytes need 48, more than
  // view 0 holds. Since accessor 0 holds floats, naming it as the index accessor gives the wrong
  // type without any further change.
  const std::vector<BadCase> cases = {
      {"position accessor past its view",
       [] { return mutated([](Triangle& t) { t.gltf["accessors"][0]["count"] = 4; }); },
       "bundle bad: mesh 0 primitive 0 POSITION: accessor 0 (offset 0, 4 elements, stride 12) reaches past the end "
       "of buffer view 0 (36 bytes)"},
      {"normal accessor missing",
       [] { return mutated([](Triangle& t) { t.gltf["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 7; }); },
       "bundle bad: mesh 0 primitive 0 NORMAL: accessor 7 does not exist"},
      {"texture coordinates missing",
       [] { return mutated([](Triangle& t) { t.gltf["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] = 7; }); },
       "bundle bad: mesh 0 primitive 0 TEXCOORD_0: accessor 7 does not exist"},
      {"morph target positions missing",
       [] { return mutated([](Triangle& t) { t.gltf["meshes"][0]["primitives"][0]["targets"] = Json::parse(R"([{"POSITION": 7}])"); }); },
       "bundle bad: mesh 0 primitive 0 target 0 POSITION: accessor 7 does not exist"},
      {"index accessor of floats",
       [] { return mutated([](Triangle& t) { t.gltf["meshes"][0]["primitives"][0]["indices"] = 0; }); },
       "bundle bad: mesh 0 primitive 0 indices: index accessor 0 must be scalar unsigned integers"},
      {"index past the vertices",
       [] { return mutated([](Triangle& t) { t.bin[36] = 9; }); },
       "bundle bad: mesh 0 primitive 0 indices: index 9 is out of range (3 vertices)"},
      {"view past its buffer",
       [] { return mutated([](Triangle& t) { t.gltf["bufferViews"][1]["byteLength"] = 1000; }); },
       "bundle bad: mesh 0 primitive 0 indices: accessor 1: buffer view 1 (offset 36, length 1000) reaches past the "
       "end of buffer 0 (44 bytes)"},
      {"compressed view of an unknown mode",
       [] { return mutated([](Triangle& t) {
           // The rest of the extension is consistent: 3 elements of 12 bytes fill the 36 bytes of
           // view 0, and the 36 source bytes lie within the buffer. That leaves the mode as the
           // thing to refuse.
           t.gltf["extensionsUsed"] = {"EXT_meshopt_compression"};
           t.gltf["bufferViews"][0]["extensions"] = Json::parse(
               R"({"EXT_meshopt_compression": {"buffer": 0, "byteLength": 36, "byteStride": 12, "count": 3, "mode": "SHAPES"}})"); }); },
       "bundle bad: buffer view 0 (EXT_meshopt_compression): mode \"SHAPES\" is not ATTRIBUTES, TRIANGLES or INDICES"},
  };
  sv::LogCapture quiet;
  for (const auto& c : cases) {
    auto r = sv::read_bundle(c.make(), "bad");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message, c.expect) << c.name;
  }
}

// Two primitives of 7 vertices and 15 indices each (16-bit, then 32-bit with its own
// vertices), long enough that the vertex and index passes run both their four-element
// blocks and their tails.
struct Strip {
  // Seven positions as 21 floats. glb() writes them twice, once per primitive, so spoiling a value
  // here spoils it in both.
  std::vector<float> pos;
  std::vector<std::uint16_t> idx16;
  std::vector<std::uint32_t> idx32;
  // The offsets and counts in the JSON are literals that fit 21 floats and 15 indices of each
  // width. A test may change values in the three lists, but a different length would make the
  // description disagree with the bytes.
  std::vector<std::uint8_t> glb() const {
    std::vector<std::uint8_t> bin;
    auto put = [&](const void* p, std::size_t n) {
      const auto* b = static_cast<const std::uint8_t*>(p);
      bin.insert(bin.end(), b, b + n);
    };
    put(pos.data(), pos.size() * 4);      // 84 bytes, both primitives' positions
    put(pos.data(), pos.size() * 4);      // 84
    put(idx16.data(), idx16.size() * 2);  // 30
    // The data so far is 84 + 84 + 30 = 198 bytes. Two bytes of padding bring the 32-bit indices
    // to offset 200, a multiple of 4 as their type requires, and the total to 260.
    bin.resize(bin.size() + 2);
    put(idx32.data(), idx32.size() * 4);  // 60
    return make_glb(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
      "nodes":[{"name":"Strip","mesh":0}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":2},{"attributes":{"POSITION":1},"indices":3}]}],
      "accessors":[
        {"bufferView":0,"componentType":5126,"count":7,"type":"VEC3"},
        {"bufferView":1,"componentType":5126,"count":7,"type":"VEC3"},
        {"bufferView":2,"componentType":5123,"count":15,"type":"SCALAR"},
        {"bufferView":3,"componentType":5125,"count":15,"type":"SCALAR"}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":84},{"buffer":0,"byteOffset":84,"byteLength":84},
        {"buffer":0,"byteOffset":168,"byteLength":30},{"buffer":0,"byteOffset":200,"byteLength":60}],
      "buffers":[{"byteLength":260}]})",
                    bin);
  }
};

// Builds five triangles over seven vertices. The coordinates are multiples of a half and a
// quarter, which floats hold exactly, and neighbouring vertices differ on all three axes, so a
// value taken from the wrong vertex shows up.
Strip strip() {
  Strip s;
  for (int v = 0; v < 7; ++v) s.pos.insert(s.pos.end(), {0.5f * float(v), float(v % 2), -0.25f * float(v)});
  const std::uint16_t tris[15] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6};
  s.idx16.assign(tris, tris + 15);
  s.idx32.assign(tris, tris + 15);
  return s;
}

TEST_F(BundleReader, LongMeshesAreMirroredRewoundAndCheckedInBlocksAndTails) {
  const Strip s = strip();
  auto b = read(s.glb());
  ASSERT_TRUE(b);
  const sv::Mesh& m = *b->meshes[0];
  ASSERT_EQ(m.vertex_count(), 14u);
  // The two primitives end up in one mesh of 14 vertices. Since both were written from the same
  // floats, vertex v is expected to match source vertex v % 7; vertex 9, for instance, matches
  // vertex 2.
  for (std::size_t v = 0; v < 14; ++v)  // the x axis mirrored, the others as written
    expect_near(m.positions()[v], Vec3(-s.pos[v % 7 * 3], s.pos[v % 7 * 3 + 1], s.pos[v % 7 * 3 + 2]),
                "vertex " + std::to_string(v));
  std::vector<std::uint32_t> want0, want1;
  for (std::size_t i = 0; i < 15; i += 3) {
    // Rewinding swaps the last two corners of a triangle: (2, 1, 3) becomes (2, 3, 1). In the
    // second primitive the indices also move past the first one's seven vertices, which makes the
    // same triangle (9, 10, 8).
    want0.insert(want0.end(), {s.idx16[i], s.idx16[i + 2], s.idx16[i + 1]});
    want1.insert(want1.end(), {s.idx32[i] + 7u, s.idx32[i + 2] + 7u, s.idx32[i + 1] + 7u});
  }
  EXPECT_EQ(m.indices(0), want0);
  EXPECT_EQ(m.indices(1), want1);

  // A value that is not finite, or an index past the vertices, is found wherever it sits.
  const std::uint32_t inf = 0x7F800000, nan = 0xFFC00001;
  struct Case {
    const char* name;
    std::function<void(Strip&)> spoil;
    const char* expect;
  };
  // Float 5 belongs to vertex 1, in the first block of four, and float 19 to vertex 6, in the
  // tail; among the indices, 12 to 14 are the tail. Index 7 is the first invalid one although the
  // merged mesh has 14 vertices, so the check must use the primitive's own count before the offset
  // is added. 0x80000000 would be negative as a signed number and slip under an upper limit
  // compared that way.
  const std::vector<Case> cases = {
      {"infinity in a block", [&](Strip& t) { std::memcpy(&t.pos[5], &inf, 4); }, "not finite"},
      {"NaN in the tail", [&](Strip& t) { std::memcpy(&t.pos[19], &nan, 4); }, "not finite"},
      {"16-bit index in a block", [](Strip& t) { t.idx16[4] = 7; }, "index 7 is out of range"},
      {"16-bit index in the tail", [](Strip& t) { t.idx16[14] = 9; }, "index 9 is out of range"},
      {"32-bit index in a block", [](Strip& t) { t.idx32[11] = 0x80000000u; }, "index 2147483648 is out of range"},
      {"32-bit index in the tail", [](Strip& t) { t.idx32[13] = 7; }, "index 7 is out of range"},
  };
  sv::LogCapture quiet;
  for (const auto& c : cases) {
    // A new strip for each case, because the spoiling changes it in place.
    Strip t = strip();
    c.spoil(t);
    auto r = sv::read_bundle(t.glb(), "strip");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().message.find(c.expect), std::string::npos) << c.name << ": " << r.error().message;
  }
}

// `meshes` meshes of `vertices` vertices each, a fan of triangles over them; a few MB, so
// the meshes are built side by side.
std::vector<std::uint8_t> many_meshes(std::size_t meshes, std::size_t vertices,
                                      const std::function<void(std::size_t, std::vector<float>&,
                                                               std::vector<std::uint32_t>&)>& spoil = {}) {
  std::vector<std::uint8_t> bin;
  Json gltf = Json::parse(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[]}],"nodes":[],"meshes":[],
    "accessors":[],"bufferViews":[],"buffers":[]})");
  // Mesh k starts at x = k and lies at z = -0.5 * k, so a mesh that lands in another one's slot is
  // recognised by its coordinates.
  for (std::size_t k = 0; k < meshes; ++k) {
    std::vector<float> pos;
    for (std::size_t v = 0; v < vertices; ++v)
      pos.insert(pos.end(), {float(k) + 0.001f * float(v), float(v % 7), -0.5f * float(k)});
    std::vector<std::uint32_t> idx;
    // A fan round vertex 0: n vertices give n - 2 triangles, so 20,000 vertices give 19,998
    // triangles and 59,994 indices. Fewer than three vertices give an empty list.
    for (std::uint32_t v = 1; v + 1 < vertices; ++v) idx.insert(idx.end(), {0, v, v + 1});
    // Runs after the lists are filled and before they are copied into the buffer. It may overwrite
    // values but must not change the number of positions, because the accessor below takes its
    // count from `vertices`; the index count follows the list.
    if (spoil) spoil(k, pos, idx);
    // Describes the block before appending it, so the buffer's size at that moment is the block's
    // offset, and returns the number of the new view. Positions and indices both come in multiples
    // of 4 bytes, so the offsets stay aligned with no padding.
    auto view = [&](const void* p, std::size_t n) {
      gltf["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", n}});
      const auto* b = static_cast<const std::uint8_t*>(p);
      bin.insert(bin.end(), b, b + n);
      return gltf["bufferViews"].size() - 1;
    };
    const std::size_t pv = view(pos.data(), pos.size() * 4), iv = view(idx.data(), idx.size() * 4);
    gltf["accessors"].push_back({{"bufferView", pv}, {"componentType", 5126}, {"count", vertices}, {"type", "VEC3"}});
    gltf["accessors"].push_back({{"bufferView", iv}, {"componentType", 5125}, {"count", idx.size()}, {"type", "SCALAR"}});
    // Two accessors are added per mesh, positions first, so mesh k uses 2k and 2k + 1. Mesh 4, for
    // example, reads accessors 8 and 9.
    gltf["meshes"].push_back(Json::parse(R"({"primitives":[{"attributes":{"POSITION":)" + std::to_string(2 * k) +
                                         R"(},"indices":)" + std::to_string(2 * k + 1) + "}]}"));
    gltf["nodes"].push_back({{"name", "M" + std::to_string(k)}, {"mesh", k}});
    gltf["scenes"][0]["nodes"].push_back(k);
  }
  // Added last, because the buffer's length is not known until the final mesh has been appended.
  gltf["buffers"].push_back({{"byteLength", bin.size()}});
  return make_glb(gltf.dump(), bin);
}

TEST_F(BundleReader, MeshesBuiltSideBySideComeOutAsInOrderWithTheFirstErrorInOrder) {
  constexpr std::size_t kMeshes = 12, kVertices = 20000;  // about 3.8 MB
  auto b = read(many_meshes(kMeshes, kVertices));
  ASSERT_TRUE(b);
  ASSERT_EQ(b->meshes.size(), kMeshes);
  for (std::size_t k = 0; k < kMeshes; ++k) {
    const sv::Mesh& m = *b->meshes[k];
    ASSERT_EQ(m.vertex_count(), kVertices) << k;
    for (std::size_t v : {std::size_t(0), std::size_t(4321), kVertices - 1})
      expect_near(m.positions()[v], Vec3(-(float(k) + 0.001f * float(v)), float(v % 7), -0.5f * float(k)),
                  "mesh " + std::to_string(k) + " vertex " + std::to_string(v));
    ASSERT_EQ(m.indices(0).size(), 3 * (kVertices - 2));
    // The second triangle of the fan is (0, 2, 3) in the file and (0, 3, 2) after rewinding.
    // Together with the size check this shows that the index pass went beyond the first triangle.
    EXPECT_EQ(m.indices(0)[3], 0u);
    EXPECT_EQ(m.indices(0)[4], 3u);
    EXPECT_EQ(m.indices(0)[5], 2u);
    EXPECT_EQ(b->nodes[k]->get_component<sv::MeshFilter>()->mesh, b->meshes[k]);
  }
  // Faults in meshes 9, 4 and 7: whichever thread meets one first, the error is mesh 4's,
  // every time.
  const auto spoiled = many_meshes(kMeshes, kVertices, [](std::size_t k, std::vector<float>& pos,
                                                           std::vector<std::uint32_t>& idx) {
    // The faults differ in kind and place: near the start of mesh 9, in the indices of mesh 4 and
    // in the very last float of mesh 7. The threads can therefore come upon them in varying order.
    if (k == 9) pos[30] = std::numeric_limits<float>::infinity();
    if (k == 4) idx[999] = 123456;
    if (k == 7) pos[3 * kVertices - 1] = std::numeric_limits<float>::quiet_NaN();
  });
  sv::LogCapture quiet;
  // Repeated because the order in which threads finish varies between runs; a single read could
  // report mesh 4 by luck.
  for (int run = 0; run < 10; ++run) {
    auto r = sv::read_bundle(spoiled, "many");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("mesh 4 primitive 0 indices: index 123456 is out of range"), std::string::npos)
        << r.error().message;
  }
}

// A glb whose node extras are `depth` nested lists, written as text (nlohmann would
// recurse to build it).
std::vector<std::uint8_t> nested_extras(int depth) {
  Triangle t = triangle();
  std::string json = t.gltf.dump();
  const std::string key = "\"name\":\"Tri\"";
  const std::string nest = std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
  // Inserts the extras beside the first "name":"Tri" in the text, which relies on dump() writing
  // no spaces. The lists sit inside four enclosing levels: the root object, a list, its entry and
  // the extras. A depth of 40 thus makes about 44 levels in the file.
  json.replace(json.find(key), key.size(), key + ",\"extras\":{\"deep\":" + nest + "}");
  return make_glb(json, t.bin);
}

TEST_F(BundleReader, JsonNestedTooDeepIsRefusedBeforeParsing) {
  // 30,000 levels in a file of about 72 KB: the parsers would overflow the stack.
  const auto deep = nested_extras(30000);
  // A small file is enough to cause the trouble, since a level costs just two brackets. A limit on
  // file size would not replace the limit on depth.
  EXPECT_LT(deep.size(), 80u * 1024);
  auto r = sv::read_bundle(deep, "deep");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("bundle deep"), std::string::npos) << r.error().message;
  EXPECT_NE(r.error().message.find("deeper than 64"), std::string::npos) << r.error().message;

  // Brackets inside strings are text, not nesting.
  Triangle t = triangle();
  t.gltf["nodes"][0]["extras"] = {{"note", std::string(500, '[')}};
  EXPECT_TRUE(sv::read_bundle(t.glb(), "brackets").ok());
  // An escaped quote does not end a string; an escaped backslash before the quote does.
  t.gltf["nodes"][0]["extras"] = {{"note", "say \"" + std::string(500, '[')}};
  EXPECT_TRUE(sv::read_bundle(t.glb(), "escaped quote").ok());
  t.gltf["nodes"][0]["extras"] = {{"path", "C:\\"}, {"deep", nlohmann::json::parse(std::string(30, '[') + std::string(30, ']'))}};
  sv::BundleReadOptions twenty;
  // The 30 lists and the levels around them exceed 20 but stay under the default of 64, so the
  // refusal depends on this setting.
  twenty.max_json_depth = 20;
  EXPECT_FALSE(sv::read_bundle(t.glb(), "escaped backslash", twenty).ok());

  // The limit is a setting: what the default takes, a lower limit refuses.
  EXPECT_TRUE(sv::read_bundle(nested_extras(40), "forty").ok());
  sv::BundleReadOptions strict;
  strict.max_json_depth = 20;
  auto refused = sv::read_bundle(nested_extras(40), "forty", strict);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("deeper than 20"), std::string::npos);
}

TEST_F(BundleReader, ExtrasOfTheWrongShapeFallBackToDefaultsInsteadOfThrowing) {
  const std::vector<std::pair<const char*, std::function<void(Triangle&)>>> cases = {
      {"shader is an object",
       [](Triangle& t) {
         // Every key has a value of the wrong JSON type: an object for a name, a list for a table,
         // a number for a table. The primitive must point at the material, or nothing would use
         // it.
         t.gltf["materials"] = Json::parse(R"([{"extras": {"shader": {}, "floats": [], "textures": 3}}])");
         t.gltf["meshes"][0]["primitives"][0]["material"] = 0;
       }},
      {"tag and active of other types", [](Triangle& t) { t.gltf["nodes"][0]["extras"] = Json::parse(R"({"tag": 5, "active": "no"})"); }},
      {"components not a list", [](Triangle& t) { t.gltf["nodes"][0]["extras"] = Json::parse(R"({"components": "x"})"); }},
      {"fields of the wrong types",
       [](Triangle& t) {
         // Mixes fields of the wrong type, references that lead nowhere, and list entries that are
         // no component at all, such as the bare 5 and a type that is a number. A fault in one
         // must not keep the remaining ones, or the node itself, from being read.
         t.gltf["nodes"][0]["extras"] = Json::parse(R"({"components": [{"type": "RefProbe", "enabled": 3,
             "fields": {"target": "x", "targets": {}, "slat": {"template": -1}, "material": {"material": "M"},
                        "amount": "big", "label": 4, "collider": {"node": 0, "component": 7}}}, 5, {"type": 9}]})");
       }},
      {"target names not a list", [](Triangle& t) { t.gltf["meshes"][0]["extras"] = Json::parse(R"({"targetNames": 1})"); }},
  };
  for (const auto& [name, mutate] : cases) {
    // The options are given by position, so the braces depend on the order of the members in
    // BundleReadOptions.
    auto b = sv::read_bundle(mutated(mutate), "odd", {{}, false});
    ASSERT_TRUE(b.ok()) << name << ": " << b.error().message;
    EXPECT_NE((*b)->asset("Tri"), nullptr) << name;
  }
}

// glTF-Transform's `sparse` writes a morph target's unchanged normals as an accessor with
// neither a buffer view nor sparse data, which glTF reads as all zeros.
TEST_F(BundleReader, AnAccessorWithNoDataIsAllZeros) {
  Triangle t = triangle();
  const std::uint8_t up[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F};  // (0, 0, 1) as floats
  const std::size_t at = t.bin.size();
  t.bin.insert(t.bin.end(), up, up + 12);
  t.gltf["buffers"][0]["byteLength"] = t.bin.size();
  t.gltf["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", 12}});
  // Points at the first two bytes of the triangle's index data, which hold index 0. The one sparse
  // value therefore replaces element 0, and the other two elements stay zero.
  t.gltf["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 2}});  // index 0
  t.gltf["accessors"].push_back(Json::parse(R"({"componentType": 5126, "count": 3, "type": "VEC3",
      "sparse": {"count": 1, "indices": {"bufferView": 3, "componentType": 5123}, "values": {"bufferView": 2}}})"));
  // This becomes accessor 3, with neither a view nor sparse data, and accessor 2 above is the
  // sparse one. The morph target uses them as NORMAL and POSITION.
  t.gltf["accessors"].push_back(Json::parse(R"({"componentType": 5126, "count": 3, "type": "VEC3"})"));
  t.gltf["meshes"][0]["primitives"][0]["targets"] = Json::parse(R"([{"POSITION": 2, "NORMAL": 3}])");
  auto b = sv::read_bundle(t.glb(), "zeros", {{}, false});
  ASSERT_TRUE(b.ok()) << b.error().message;
  const sv::Mesh& m = *(*b)->meshes[0];
  ASSERT_EQ(m.blend_shape_count(), 1u);
  const sv::BlendShape& shape = m.blend_shape(0);
  expect_near(shape.delta_positions[0], {0, 0, 1}, "the sparse delta");
  // Three zero deltas rather than an empty list: the target names a normal accessor, so it counts
  // as having normals.
  ASSERT_EQ(shape.delta_normals.size(), 3u);
  for (const Vec3& n : shape.delta_normals) expect_near(n, {0, 0, 0}, "normal delta");
}

// What the engine does not draw is listed in the warnings, not dropped without a word.
TEST_F(BundleReader, TangentsAndScenesBesidesTheDefaultAndTemplatesAreListedAsDropped) {
  Triangle t = triangle();
  // The two new accessors, 2 and 3, have no buffer view and read as zeros, so tangents can be
  // declared without adding bytes.
  t.gltf["accessors"].push_back(Json::parse(R"({"componentType": 5126, "count": 3, "type": "VEC4"})"));
  t.gltf["accessors"].push_back(Json::parse(R"({"componentType": 5126, "count": 3, "type": "VEC3"})"));
  t.gltf["meshes"][0]["primitives"][0]["attributes"]["TANGENT"] = 2;
  t.gltf["meshes"][0]["primitives"][0]["targets"] = Json::parse(R"([{"POSITION": 3, "TANGENT": 3}])");
  t.gltf["nodes"].push_back({{"name", "Spare"}});
  t.gltf["nodes"].push_back({{"name", "Slat"}});
  // The triangle's node is 0, which makes Spare node 1 and Slat node 2. Spare is listed in a scene
  // that is neither the default nor "templates" and is reported; Slat must still be found as a
  // template.
  t.gltf["scenes"].push_back({{"name", "Variants"}, {"nodes", {1}}});
  t.gltf["scenes"].push_back({{"name", "templates"}, {"nodes", {2}}});
  auto b = sv::read_bundle(t.glb(), "extra", {{}, false});
  ASSERT_TRUE(b.ok()) << b.error().message;
  std::string all;
  // The warnings are joined into one text, so the test does not depend on the order in which they
  // were recorded.
  for (const auto& w : (*b)->warnings) all += w + "\n";
  for (const char* expect : {"bundle extra: 1 set(s) of tangents (TANGENT) (dropped)",
                             "bundle extra: 1 morph target tangent delta(s) (TANGENT) (dropped)",
                             "bundle extra: scene(s) other than the default and \"templates\": 1 (Variants) (dropped)"})
    EXPECT_NE(all.find(expect), std::string::npos) << expect << " in\n" << all;
  EXPECT_NE((*b)->template_node("Slat"), nullptr);
}

TEST_F(BundleReader, EveryTruncationOfARealBundleIsRefused) {
  auto glb = sv::write_glb(rich_source());
  ASSERT_TRUE(glb.ok());
  sv::LogCapture quiet;
  // Starts with no bytes at all and stops short of the full file, which would be valid. A step of
  // 7 saves time over trying each length, and because 7 is odd the cuts still fall on all four
  // positions within a 4-byte word.
  for (std::size_t n = 0; n < glb->size(); n += 7) {
    std::vector<std::uint8_t> cut(glb->begin(), glb->begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(sv::read_bundle(cut, "cut").ok()) << n << " bytes";
  }
}

TEST_F(BundleReader, WriterRefusesInconsistentSources) {
  // The source is built anew before the second and third change, so that a refusal cannot come
  // from the previous one.
  auto s = rich_source();
  s.nodes[2].children = {1};  // node 1 gets a second parent
  EXPECT_FALSE(sv::write_glb(s).ok());
  s = rich_source();
  // The mesh of this node has two blend shapes, so three weights cannot be matched to them.
  s.nodes[1].weights = {1, 2, 3};
  EXPECT_FALSE(sv::write_glb(s).ok());
  s = rich_source();
  // The texture is set on a material but missing from the source's own list, so the writer has no
  // entry to refer to. It must refuse and name the texture instead of leaving it out.
  s.materials[1]->set_texture("_Other", checker_texture("Unlisted", 1, 1));
  auto r = sv::write_glb(s);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("Unlisted"), std::string::npos);
}

}  // namespace

}  // namespace sv::app
