// Khronos sample models (Debian's assimp-testmodels) that a product model could be: each is
// read as a bundle and checked against what the file itself says (its JSON: node and mesh
// names, accessor counts and bounds, morph target names and weights, texture transforms,
// animation key ranges), never against our own output. Quantized, meshopt-compressed copies
// made by Debian's gltfpack are checked against the original file's numbers as well.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/anim/clip.h"
#include "engine/core/field_json.h"
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "tests/bundles/gltf_pack.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace sv::app::bundletest;
using sv::Vec3;

namespace {

const fs::path kSamples = "/usr/share/assimp/models/glTF2";

struct Box {
  Vec3 lo{std::numeric_limits<float>::max()}, hi{-std::numeric_limits<float>::max()};
  void add(Vec3 p) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  float extent() const { return glm::length(hi - lo); }
};

sv::Mat4 json_local(const Json& n) {
  if (n.contains("matrix")) {
    sv::Mat4 m;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) m[c][r] = n["matrix"][static_cast<std::size_t>(c * 4 + r)].get<float>();
    return m;
  }
  sv::Mat4 m(1.0f);
  if (n.contains("translation"))
    m = glm::translate(m, Vec3(n["translation"][0].get<float>(), n["translation"][1].get<float>(), n["translation"][2].get<float>()));
  if (n.contains("rotation"))
    m *= glm::mat4_cast(sv::Quat(n["rotation"][3].get<float>(), n["rotation"][0].get<float>(), n["rotation"][1].get<float>(),
                                 n["rotation"][2].get<float>()));
  if (n.contains("scale"))
    m = glm::scale(m, Vec3(n["scale"][0].get<float>(), n["scale"][1].get<float>(), n["scale"][2].get<float>()));
  return m;
}

Box accessor_box(const Json& j, int accessor) {
  const Json& a = j["accessors"][static_cast<std::size_t>(accessor)];
  Box b;
  b.add({a["min"][0].get<float>(), a["min"][1].get<float>(), a["min"][2].get<float>()});
  b.add({a["max"][0].get<float>(), a["max"][1].get<float>(), a["max"][2].get<float>()});
  return b;
}

// The default scene's bounds in world space, from the accessors' own min / max, and its
// triangle count from the index accessors' counts.
void json_world(const Json& j, Box& box, std::size_t& triangles) {
  std::function<void(int, const sv::Mat4&)> walk = [&](int i, const sv::Mat4& parent) {
    const Json& n = j["nodes"][static_cast<std::size_t>(i)];
    const sv::Mat4 m = parent * json_local(n);
    if (n.contains("mesh"))
      for (const Json& p : j["meshes"][n["mesh"].get<std::size_t>()]["primitives"]) {
        const Box b = accessor_box(j, p["attributes"]["POSITION"].get<int>());
        for (int c = 0; c < 8; ++c)
          box.add(Vec3(m * sv::Vec4(c & 1 ? b.hi.x : b.lo.x, c & 2 ? b.hi.y : b.lo.y, c & 4 ? b.hi.z : b.lo.z, 1)));
        triangles += (p.contains("indices") ? j["accessors"][p["indices"].get<std::size_t>()]["count"].get<std::size_t>()
                                            : j["accessors"][p["attributes"]["POSITION"].get<std::size_t>()]["count"].get<std::size_t>()) / 3;
      }
    if (n.contains("children"))
      for (const Json& c : n["children"]) walk(c.get<int>(), m);
  };
  for (const Json& r : j["scenes"][j.value("scene", 0)]["nodes"]) walk(r.get<int>(), sv::Mat4(1.0f));
}

// The same from the bundle, the same way: each mesh's own bounds, their corners through the
// node's world matrix, glTF's x mirrored back (which maps the corners onto the file's).
void bundle_world(const sv::Bundle& b, Box& box, std::size_t& triangles) {
  for (sv::Node* root : b.assets)
    root->visit([&](sv::Node& n) {
      std::shared_ptr<sv::Mesh> mesh;
      if (auto* f = n.get_component<sv::MeshFilter>()) mesh = f->mesh;
      if (auto* r = n.get_component<sv::BlendShapeRenderer>()) mesh = r->shared_mesh();
      if (mesh) {
        const sv::Mat4 m = n.transform().local_to_world();
        Box local;
        for (Vec3 p : mesh->positions()) local.add(p);
        for (int c = 0; c < 8; ++c) {
          const Vec3 w = Vec3(m * sv::Vec4(c & 1 ? local.hi.x : local.lo.x, c & 2 ? local.hi.y : local.lo.y,
                                           c & 4 ? local.hi.z : local.lo.z, 1));
          box.add({-w.x, w.y, w.z});
        }
        for (std::size_t s = 0; s < mesh->submesh_count(); ++s) triangles += mesh->indices(s).size() / 3;
      }
      return true;
    });
}

std::shared_ptr<sv::Bundle> read(const std::vector<std::uint8_t>& glb, const std::string& name) {
  sv::BundleReadOptions o;
  o.log_warnings = false;
  auto b = sv::read_bundle(glb, name, o);
  EXPECT_TRUE(b.ok()) << name << ": " << b.error().message;
  return b ? *b : nullptr;
}

void expect_same_box(const Box& ours, const Box& file, float tolerance, const std::string& what) {
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(ours.lo[c], file.lo[c], tolerance) << what << " min[" << c << "]";
    EXPECT_NEAR(ours.hi[c], file.hi[c], tolerance) << what << " max[" << c << "]";
  }
}

struct Sample {
  const char* file;
  const char* feature;
};

const Sample kTable[] = {
    {"glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", "morph targets, weight animation"},
    {"textureTransform/TextureTransformTest.gltf", "texture transform"},
    {"BoxTexcoords-glTF/boxTexcoords.gltf", "two UV sets"},
    {"BoxTextured-glTF-Binary/BoxTextured.glb", "textured glb"},
    {"2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "many meshes and nodes"},
    {"ClearCoat-glTF/ClearCoatTest.gltf", "normal maps, metallic and roughness factors"},
};

class KhronosSample : public ::testing::TestWithParam<Sample> {};

TEST_P(KhronosSample, ReadsAsTheFileDescribesIt) {
  const fs::path path = kSamples / GetParam().file;
  if (!fs::exists(path)) GTEST_SKIP() << path << " missing (Debian's assimp-testmodels)";
  const Json j = gltf_json(path);
  auto b = read(pack_as_glb(path), path.stem().string());
  ASSERT_TRUE(b);

  // Assets: the default scene's roots, by the file's names.
  std::vector<std::string> roots;
  for (const Json& r : j["scenes"][j.value("scene", 0)]["nodes"]) {
    const Json& n = j["nodes"][r.get<std::size_t>()];
    roots.push_back(n.value("name", "node" + std::to_string(r.get<int>())));
  }
  EXPECT_EQ(b->asset_names(), roots);

  // Meshes: one per glTF mesh, a submesh per primitive, blend shapes per morph target with
  // the file's names, bounds from the POSITION accessors' own min / max.
  ASSERT_EQ(b->meshes.size(), j["meshes"].size());
  for (std::size_t i = 0; i < j["meshes"].size(); ++i) {
    const Json& gm = j["meshes"][i];
    const sv::Mesh& m = *b->meshes[i];
    const std::string what = "mesh " + std::to_string(i);
    EXPECT_EQ(m.name, gm.value("name", "mesh" + std::to_string(i))) << what;
    EXPECT_EQ(m.submesh_count(), gm["primitives"].size()) << what;
    const std::size_t targets = gm["primitives"][0].value("targets", Json::array()).size();
    ASSERT_EQ(m.blend_shape_count(), targets) << what;
    if (gm.contains("extras") && gm["extras"].contains("targetNames"))
      for (std::size_t t = 0; t < targets; ++t) EXPECT_EQ(m.blend_shape_name(t), gm["extras"]["targetNames"][t]) << what;
    Box file, ours;
    for (const Json& p : gm["primitives"]) {
      const Box pb = accessor_box(j, p["attributes"]["POSITION"].get<int>());
      file.add(pb.lo);
      file.add(pb.hi);
    }
    for (Vec3 p : m.positions()) ours.add({-p.x, p.y, p.z});
    expect_same_box(ours, file, 1e-4f * std::max(1.0f, file.extent()), what);
  }

  // Default morph weights (node's, else mesh's), on the engine's 0-100 scale.
  for (std::size_t i = 0; i < j["nodes"].size(); ++i) {
    const Json& n = j["nodes"][i];
    if (!n.contains("mesh") || !b->nodes[i]) continue;
    const Json& gm = j["meshes"][n["mesh"].get<std::size_t>()];
    const Json w = n.contains("weights") ? n["weights"] : gm.value("weights", Json::array());
    auto* r = b->nodes[i]->get_component<sv::BlendShapeRenderer>();
    for (std::size_t k = 0; k < w.size(); ++k) {
      ASSERT_NE(r, nullptr);
      EXPECT_NEAR(r->get_blend_shape_weight(static_cast<int>(k)), w[k].get<float>() * 100, 1e-3f);
    }
  }

  // Materials: base colour (linear light, as glTF's factor is and as materials hold it: it
  // is drawn through the sRGB encoding, so "Red" (0.9, 0.1, 0.1) shows as (0.955, 0.349,
  // 0.349)) and the texture transform as the file gives it (a rotation is
  // taken into the texture coordinates, so the material keeps scale 1 and offset 0).
  ASSERT_EQ(b->materials.size(), j.value("materials", Json::array()).size());
  for (std::size_t i = 0; i < b->materials.size(); ++i) {
    const Json pbr = j["materials"][i].value("pbrMetallicRoughness", Json::object());
    const sv::Material& m = *b->materials[i];
    if (pbr.contains("baseColorFactor")) {
      const sv::Color c = m.get_color(sv::Material::main_color_property);
      const float got[4] = {c.r, c.g, c.b, c.a};
      for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], pbr["baseColorFactor"][k].get<float>(), 1e-6f);
    }
    // The rest of metallic-roughness: the factors (glTF's defaults where absent) and the maps.
    const Json& gm = j["materials"][i];
    EXPECT_NEAR(m.get_float("_Metallic"), pbr.value("metallicFactor", 1.0f), 1e-6f) << "material " << i;
    EXPECT_NEAR(1 - m.get_float("_Glossiness"), pbr.value("roughnessFactor", 1.0f), 1e-6f) << "material " << i;
    EXPECT_EQ(m.get_texture("_MetallicGlossMap") != nullptr, pbr.contains("metallicRoughnessTexture")) << i;
    EXPECT_EQ(m.get_texture("_BumpMap") != nullptr, gm.contains("normalTexture")) << "material " << i;
    EXPECT_EQ(m.get_texture("_OcclusionMap") != nullptr, gm.contains("occlusionTexture")) << "material " << i;
    EXPECT_EQ(m.get_texture("_EmissionMap") != nullptr, gm.contains("emissiveTexture")) << "material " << i;
    if (gm.contains("normalTexture") && m.get_texture("_BumpMap"))
      EXPECT_GT(m.get_texture("_BumpMap")->width(), 1) << "the normal map's picture is decoded";
    if (!pbr.contains("baseColorTexture")) continue;
    const Json tt = pbr["baseColorTexture"].value("extensions", Json::object()).value("KHR_texture_transform", Json::object());
    const bool turned = tt.value("rotation", 0.0) != 0;
    const sv::Vec2 scale = turned || !tt.contains("scale") ? sv::Vec2(1) : sv::Vec2(tt["scale"][0].get<float>(), tt["scale"][1].get<float>());
    const sv::Vec2 offset = turned || !tt.contains("offset") ? sv::Vec2(0) : sv::Vec2(tt["offset"][0].get<float>(), tt["offset"][1].get<float>());
    EXPECT_NEAR(m.get_texture_scale(sv::Material::main_texture_property).x, scale.x, 1e-6f) << "material " << i;
    EXPECT_NEAR(m.get_texture_scale(sv::Material::main_texture_property).y, scale.y, 1e-6f) << "material " << i;
    EXPECT_NEAR(m.get_texture_offset(sv::Material::main_texture_property).x, offset.x, 1e-6f) << "material " << i;
    EXPECT_NEAR(m.get_texture_offset(sv::Material::main_texture_property).y, 1 - scale.y - offset.y, 1e-6f) << "material " << i;
  }

  // Animations: one clip each, by name, as long as the file's last key time.
  const Json anims = j.value("animations", Json::array());
  ASSERT_EQ(b->clips.size(), anims.size());
  for (std::size_t i = 0; i < anims.size(); ++i) {
    float last = 0;
    for (const Json& s : anims[i]["samplers"])
      last = std::max(last, j["accessors"][s["input"].get<std::size_t>()]["max"][0].get<float>());
    EXPECT_EQ(b->clips[i]->name, anims[i].value("name", "animation" + std::to_string(i)));
    EXPECT_NEAR(b->clips[i]->length(), last, 1e-5f);
  }

  // The whole scene in world space.
  Box file, ours;
  std::size_t file_tris = 0, our_tris = 0;
  json_world(j, file, file_tris);
  bundle_world(*b, ours, our_tris);
  EXPECT_EQ(our_tris, file_tris);
  expect_same_box(ours, file, 1e-4f * std::max(1.0f, file.extent()), "scene");
}

INSTANTIATE_TEST_SUITE_P(Samples, KhronosSample, ::testing::ValuesIn(kTable),
                         [](const auto& info) { return fs::path(info.param.file).stem().string(); });

// The affine map from a plane mesh's local x, y (engine space) to the glTF texture
// coordinate its material samples there (the mesh's coordinates through the material's
// scale and offset, v measured from the top again), fitted on three of its corners.
struct PlaneTexture {
  glm::mat2 a{1.0f};
  sv::Vec2 b{0};
  sv::Vec2 at(sv::Vec2 p) const { return a * p + b; }
  sv::Vec2 where(sv::Vec2 t) const { return glm::inverse(a) * (t - b); }
};

PlaneTexture plane_texture(const sv::Mesh& mesh, const sv::Material& m) {
  const sv::Vec2 scale = m.get_texture_scale(sv::Material::main_texture_property);
  const sv::Vec2 offset = m.get_texture_offset(sv::Material::main_texture_property);
  auto texture = [&](std::size_t i) {
    const sv::Vec2 s = mesh.uvs()[i] * scale + offset;
    return sv::Vec2(s.x, 1 - s.y);
  };
  auto xy = [&](std::size_t i) { return sv::Vec2(mesh.positions()[i]); };
  for (std::size_t k = 2; k < mesh.positions().size(); ++k) {
    const glm::mat2 dp(xy(1) - xy(0), xy(k) - xy(0));
    if (std::abs(glm::determinant(dp)) < 1e-6f) continue;
    const glm::mat2 dt(texture(1) - texture(0), texture(k) - texture(0));
    PlaneTexture f;
    f.a = dt * glm::inverse(dp);
    f.b = texture(0) - f.a * xy(0);
    return f;
  }
  ADD_FAILURE() << mesh.name << " has no three corners off one line";
  return {};
}

// The sample's planes show an arrow texture through KHR_texture_transform, with markers
// (children of each plane) where the arrow's tip lands when the transform is read right
// ("Correct"), when it is ignored ("Not Supported") and when it is turned the wrong way
// ("Error"). The tip's own texture coordinate is where an untransformed plane (the marker
// mesh, which shares the planes' vertices) samples at the "Not Supported" marker.
TEST(KhronosTextureTransform, TheArrowsTipLandsOnTheCorrectMarker) {
  const fs::path path = kSamples / "textureTransform/TextureTransformTest.gltf";
  if (!fs::exists(path)) GTEST_SKIP() << path << " missing (Debian's assimp-testmodels)";
  const Json j = gltf_json(path);
  auto b = read(pack_as_glb(path), "TextureTransformTest");
  ASSERT_TRUE(b);
  auto node_named = [&](const std::string& name) -> const Json& {
    for (const Json& n : j["nodes"])
      if (n.value("name", "") == name) return n;
    ADD_FAILURE() << "no node " << name;
    return j["nodes"][0];
  };
  auto marker = [&](const std::string& name) {  // a plane's child, in the plane's space, x mirrored
    const Json& t = node_named(name)["translation"];
    return sv::Vec2(-t[0].get<float>(), t[1].get<float>());
  };
  auto plane = [&](const std::string& name) {
    const std::size_t mesh = node_named(name)["mesh"].get<std::size_t>();
    const std::size_t material = j["meshes"][mesh]["primitives"][0]["material"].get<std::size_t>();
    return plane_texture(*b->meshes[mesh], *b->materials[material]);
  };
  const PlaneTexture plain = plane("Rotation - Correct");
  const sv::Vec2 tip = plain.at(marker("Rotation - Not Supported"));
  EXPECT_NEAR(glm::distance(plain.at(marker("Scale - Not Supported")), tip), 0, 1e-4f);

  struct Case {
    const char* plane;
    const char* correct;
    const char* error;  // "" where the sample has none
  };
  const Case cases[] = {
      {"Rotation", "Rotation - Correct", "Rotation - Error"},
      {"Scale", "Scale - Correct", ""},
      {"All", "All - Correct", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plane);
    const sv::Vec2 lands = plane(c.plane).where(tip);
    // The markers are placed by hand in the sample, a few hundredths off; they are half a
    // plane apart.
    EXPECT_LT(glm::distance(lands, marker(c.correct)), 0.04f) << lands.x << ", " << lands.y;
    if (*c.error) {
      EXPECT_GT(glm::distance(lands, marker(c.error)), 0.3f);
    }
  }
}

// Samples with what a product model cannot use: refused by the extension's name, or read
// with what is left out named in the warnings.
TEST(KhronosSampleUnsupported, DracoIsRefusedByNameCamerasAndSkinsAreListedAsDropped) {
  struct Case {
    const char* file;
    const char* expect;
    bool refused;
  };
  const Case cases[] = {
      {"draco/2CylinderEngine.gltf", "Draco (KHR_draco_mesh_compression)", true},
      {"cameras/Cameras.gltf", "2 camera(s) (dropped)", false},
      {"simple_skin/simple_skin.gltf", "1 skin(s); skinned meshes show in their bind pose (dropped)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = kSamples / c.file;
    if (!fs::exists(path)) continue;
    sv::BundleReadOptions o;
    o.log_warnings = false;
    auto b = sv::read_bundle(pack_as_glb(path), path.stem().string(), o);
    if (c.refused) {
      ASSERT_FALSE(b.ok());
      EXPECT_NE(b.error().message.find(c.expect), std::string::npos) << b.error().message;
      continue;
    }
    ASSERT_TRUE(b.ok()) << b.error().message;
    std::string all;
    for (const auto& w : (*b)->warnings) all += w + "\n";
    EXPECT_NE(all.find(c.expect), std::string::npos) << all;
  }
}

// The Draco sample with "extensionsRequired" left out (as some exporters write it): its
// accessors still have no data of their own, and the refusal still names Draco.
TEST(KhronosSampleUnsupported, DracoUsedButNotRequiredIsRefusedByName) {
  const fs::path path = kSamples / "draco/2CylinderEngine.gltf";
  if (!fs::exists(path)) GTEST_SKIP() << path << " missing (Debian's assimp-testmodels)";
  sv::test::TempDir tmp;
  Json j = gltf_json(path);
  ASSERT_TRUE(j.contains("extensionsRequired"));
  j.erase("extensionsRequired");
  for (const Json& b : j["buffers"]) fs::copy_file(path.parent_path() / b["uri"].get<std::string>(), tmp.path() / b["uri"].get<std::string>());
  const fs::path copy = tmp.path() / "2CylinderEngine.gltf";
  std::ofstream(copy) << j.dump();
  sv::BundleReadOptions o;
  o.log_warnings = false;
  auto b = sv::read_bundle(pack_as_glb(copy), "draco_used", o);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().message,
            "bundle draco_used: its meshes are compressed with Draco (KHR_draco_mesh_compression), which this reader "
            "does not decode");
}

// The same samples quantized and meshopt-compressed by gltfpack (KHR_mesh_quantization,
// EXT_meshopt_compression), checked against the compressed file's own accessors and node
// transforms (which undo the quantization), and against the original's triangle count.
TEST(KhronosSampleCompressed, QuantizedAndMeshoptCopiesKeepTheOriginalsBoundsAndTriangles) {
  if (std::system("command -v gltfpack >/dev/null 2>&1") != 0) GTEST_SKIP() << "gltfpack missing";
  sv::test::TempDir tmp;
  for (const char* f : {"glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
                        "BoxTextured-glTF-Binary/BoxTextured.glb", "2CylinderEngine-glTF-Binary/2CylinderEngine.glb"}) {
    SCOPED_TRACE(f);
    const fs::path src = kSamples / f;
    if (!fs::exists(src)) continue;
    const fs::path out = tmp.path() / (src.stem().string() + ".glb");
    const std::string cmd = "gltfpack -c -kn -km -i '" + src.string() + "' -o '" + out.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const Json packed = gltf_json(out);
    ASSERT_TRUE(packed.contains("extensionsRequired"));
    EXPECT_NE(packed["extensionsRequired"].dump().find("EXT_meshopt_compression"), std::string::npos);
    EXPECT_NE(packed["extensionsRequired"].dump().find("KHR_mesh_quantization"), std::string::npos);

    auto b = read(file_bytes(out), out.stem().string());
    ASSERT_TRUE(b);
    Box file, ours, original;  // the original's boxes differ: gltfpack regroups meshes
    std::size_t file_tris = 0, our_tris = 0, original_tris = 0;
    json_world(packed, file, file_tris);
    json_world(gltf_json(src), original, original_tris);
    bundle_world(*b, ours, our_tris);
    EXPECT_EQ(our_tris, file_tris);
    EXPECT_GT(our_tris, original_tris * 9 / 10);  // gltfpack drops degenerate triangles only
    expect_same_box(ours, file, 1e-4f * file.extent(), "scene");
  }
}

}  // namespace
