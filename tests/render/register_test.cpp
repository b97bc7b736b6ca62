/*
 * Takes a small model through its two ways of being duplicated: cloning in memory and a round trip
 * through a node file. Both rely on the registered component fields. Cloning gives the copy its
 * own materials and weights but shares its meshes, while a file stores resources as names and gets
 * the very same objects back through the resolver. The fixture's resolver therefore has to hold
 * what the model uses, apart from the built-ins.
 */
#include "engine/render/register.h"

#include <map>

#include <gtest/gtest.h>

#include "engine/core/field_json.h"
#include "engine/core/instantiate.h"
#include "engine/core/node_file.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/render/primitives.h"
#include "engine/render/renderer.h"

namespace sv {
namespace {

// Resolves a name by the entries the fixture added first, then by the engine's built-in render
// resources, so an added entry hides a built-in one of the same kind and name.
class Resources : public ResourceResolver {
 public:
  std::map<std::string, std::shared_ptr<Resource>, std::less<>> by_key;  // "kind:name"
  // The name is read once, when the entry is added; renaming the resource later does not move its
  // key. Adding a second resource with the same kind and name replaces the first.
  void add(std::string_view kind, std::shared_ptr<Resource> r) { by_key[std::string(kind) + ":" + r->name] = r; }
  std::shared_ptr<Resource> find_resource(std::string_view kind, std::string_view name) override {
    auto it = by_key.find(std::string(kind) + ":" + std::string(name));
    return it != by_key.end() ? it->second : builtin_render_resource(kind, name);
  }
  Node* find_template(std::string_view) override { return nullptr; }
};

// A model: root with a cube-like MeshRenderer (two materials) and a child blend-shape slat.
struct Model : ::testing::Test {
  Scene scene;
  std::shared_ptr<Mesh> slat_mesh = std::make_shared<Mesh>("SlatMesh");
  std::shared_ptr<Material> frame = std::make_shared<Material>(find_shader("Standard"), "Frame");
  std::shared_ptr<Material> fabric = std::make_shared<Material>(find_shader("Transparent"), "Fabric");
  Node* root = nullptr;
  Resources resources;

  void SetUp() override {
    register_render_types();
    slat_mesh->set_positions({{0, 0, 0}, {1, 0, 0}});
    ASSERT_TRUE(slat_mesh->add_blend_shape({"Width", {{0, 0, 0}, {1, 0, 0}}, {}}));
    ASSERT_TRUE(slat_mesh->add_blend_shape({"Height", {{0, 1, 0}, {0, 1, 0}}, {}}));
    // The primitive brings its own MeshFilter, MeshRenderer and BoxCollider, so only the materials
    // need replacing.
    root = &create_primitive(PrimitiveType::cube, scene);
    root->set_name("Model");
    auto* r = root->get_component<MeshRenderer>();
    r->set_shared_materials({frame, fabric});
    Node& slat = scene.create_node("Slat", root);
    auto& b = slat.add_component<BlendShapeRenderer>();
    b.set_shared_mesh(slat_mesh);
    b.set_shared_material(fabric);
    // Only the second shape is weighted. The first stays at 0, so the full weight list reads {0,
    // 70}.
    b.set_blend_shape_weight(1, 70);
    resources.add("mesh", slat_mesh);
    resources.add("material", frame);
    resources.add("material", fabric);
  }
};

TEST_F(Model, RegistryKnowsTheRenderTypesAndTheirFields) {
  // The fixture has already registered these types once.
  register_render_types();  // twice is harmless
  for (const char* type : {"MeshFilter", "MeshRenderer", "BlendShapeRenderer", "BoxCollider"})
    EXPECT_TRUE(Registry::instance().find(type)) << type;
  const TypeInfo* b = Registry::instance().find<BlendShapeRenderer>();
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->field("mesh") && b->field("materials") && b->field("blendShapeWeights"));
  EXPECT_TRUE(Registry::instance().find<MeshRenderer>()->field("materials"));
}

TEST_F(Model, InstantiateKeepsMeshesMaterialsAndWeights) {
  // Asking for the material gives the original renderer a private copy in slot 1 before the clone
  // is made, so the test can tell whether that copy leaks into the clone.
  std::shared_ptr<Material> own = root->get_component<MeshRenderer>()->material(1);
  Node& copy = instantiate_into(scene, *root);
  auto* r = copy.get_component<MeshRenderer>();
  ASSERT_TRUE(r && copy.get_component<MeshFilter>() && copy.get_component<BoxCollider>());
  EXPECT_EQ(copy.get_component<MeshFilter>()->mesh, primitive_mesh(PrimitiveType::cube));
  // The clone's materials are its own copies of the shared ones (same names and values).
  ASSERT_EQ(r->material_count(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& original = i == 0 ? frame : fabric;
    EXPECT_NE(r->shared_material(i), original);
    EXPECT_EQ(r->shared_material(i)->name, original->name);
    EXPECT_EQ(r->shared_material(i)->color(), original->color());
  }
  // The original's per-renderer instance stays its own.
  EXPECT_FALSE(r->has_material_instance(1));
  EXPECT_NE(r->material(1), own);

  auto* b = copy.find("Slat")->get_component<BlendShapeRenderer>();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->shared_mesh(), slat_mesh);
  EXPECT_EQ(b->get_blend_shape_weight(1), 70);
  // Vertex 1 rests at (1,0,0) and Height moves it by 0.7 * (0,1,0), giving (1, 0.7, 0).
  EXPECT_EQ(b->deformed().positions[1], Vec3(1, 0.7f, 0));
  b->set_blend_shape_weight(1, 0);  // the clone's weights are its own
  EXPECT_EQ(root->find("Slat")->get_component<BlendShapeRenderer>()->get_blend_shape_weight(1), 70);
}

TEST_F(Model, NodeFileRoundTripResolvesResourcesByName) {
  Json file = node_to_json(*root);
  // Components are written in the order they sit on the node: MeshFilter at 0, then MeshRenderer
  // at 1.
  const Json& fields = file["components"][1]["fields"];
  EXPECT_EQ(fields["materials"], Json::parse(R"([{"material": "Frame"}, {"material": "Fabric"}])"));
  EXPECT_EQ(file["components"][0]["fields"]["mesh"], Json::parse(R"({"mesh": "Cube"})"));

  auto loaded = load_nodes(scene, file, nullptr, &resources);
  ASSERT_TRUE(loaded) << loaded.error().message;
  Node& copy = *loaded->at(0);
  EXPECT_EQ(copy.get_component<MeshFilter>()->mesh, primitive_mesh(PrimitiveType::cube));
  // Loading binds the resolver's own object, unlike cloning, which copies materials.
  EXPECT_EQ(copy.get_component<MeshRenderer>()->shared_material(1), fabric);
  auto* b = copy.find("Slat")->get_component<BlendShapeRenderer>();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->shared_mesh(), slat_mesh);
  EXPECT_EQ(b->blend_shape_weights(), (std::vector<float>{0, 70}));
  // Writing the loaded copy again must give the same JSON, which also covers fields not checked
  // one by one above.
  EXPECT_EQ(node_to_json(copy), file);
}

TEST_F(Model, UnresolvedMeshFailsTheLoadAndLeavesNothing) {
  const auto before = scene.roots().size();
  auto loaded = load_nodes(scene, std::string_view(R"({"name": "M", "components": [
      {"type": "BlendShapeRenderer", "fields": {"mesh": {"mesh": "Nowhere"}}}]})"), nullptr, &resources);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("Nowhere"), std::string::npos) << loaded.error().message;
  // A load that fails partway must take back the nodes it made; a leftover "M" would raise the
  // root count.
  EXPECT_EQ(scene.roots().size(), before);
}

TEST_F(Model, ScreenFileCanNameBuiltInResources) {
  auto loaded = load_nodes(scene, std::string_view(R"({"name": "Box", "scale": [2, 2, 2], "components": [
      {"type": "MeshFilter", "fields": {"mesh": {"mesh": "Cube"}}},
      {"type": "MeshRenderer", "fields": {"materials": [{"material": "Default-Material"}]}}]})"), nullptr,
                           &resources);
  // The fixture added neither Cube nor Default-Material, so both names can only resolve through
  // the built-in fallback.
  ASSERT_TRUE(loaded) << loaded.error().message;
  auto* r = loaded->at(0)->get_component<MeshRenderer>();
  EXPECT_EQ(r->shared_material(), default_material());
  // The unit cube scaled by 2 measures 2, which shows that the renderer found the filter's mesh
  // and the file's scale was applied.
  EXPECT_EQ(r->bounds().size(), Vec3(2));
}

}  // namespace
}  // namespace sv
