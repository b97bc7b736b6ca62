// Part of the bundle reader (see engine/assets/bundle_reader.cpp); not a public header.
//
// The parsed model -> the bundle: textures and materials (build_materials.cpp), meshes
// (build_meshes.cpp), then the scenes' node trees and their components (builder.cpp).
#pragma once
#include <tiny_gltf.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/assets/gltf/access.h"
#include "engine/core/field_json.h"

namespace sv::gltf {

// The build recurses down the node tree.
constexpr int kMaxDepth = 256;

// The trees a clip of the bundle moves: their roots, and (when there is more than one) the
// root of each channel, by the clip's channel order. An animator on one of those roots
// plays that tree's channels; one elsewhere retargets the clip by path.
struct ClipOwners {
  std::vector<Node*> roots;
  std::vector<std::uint32_t> root_of;  // by channel, an index into roots; empty for one root
};

class Builder {
 public:
  Builder(const tinygltf::Model& m, Bundle& b, const BundleReadOptions& o) : m_(m), b_(b), o_(o), r_(m, b.name) {}

  Result<void> build();

 private:
  Result<void> check_uris();
  // Refuses what the file requires and the reader cannot do; lists what it leaves out.
  Result<void> extensions();
  Result<void> textures();
  // By image index: whether a texture draws it (the others stay one blank pixel).
  Result<std::vector<char>> wanted_images();
  Result<std::vector<std::shared_ptr<Image>>> decode_images(const std::vector<char>& wanted);
  Result<std::shared_ptr<Texture>> texture(int index, const std::string& what);
  Result<void> materials();
  Result<std::shared_ptr<Material>> material(std::size_t index);
  Result<void> surface_maps(const tinygltf::Material& gm, Material& mat, const std::string& what);
  Result<void> extras_properties(const Json& extras, Material& mat, const std::string& what);
  // Every mesh; a large file's side by side, with the first error the same as in order.
  Result<void> meshes();
  // How many threads build the meshes (1: the reading thread alone).
  std::size_t mesh_workers() const;
  // Fills `mesh` from glTF mesh `index`; reads only the model and the Reader, so that
  // meshes may be built side by side.
  Result<void> mesh(int index, std::shared_ptr<Mesh> mesh);
  // A mesh's vertices as its primitives are read, and its blend shapes' deltas.
  struct MeshVertices {
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::size_t targets = 0;
    std::vector<std::vector<Vec3>> dpos, dnorm;  // by target
    bool all_normals = true, any_uvs = false;
  };
  Result<void> primitive_vertices(const tinygltf::Primitive& p, const What& pw, MeshVertices& v);
  // The primitive's triangles, wound for the engine and moved to its first vertex `base`.
  Result<std::vector<std::uint32_t>> primitive_triangles(const tinygltf::Primitive& p, const What& pw,
                                                         std::size_t count, std::size_t base);
  Result<void> blend_shapes(const tinygltf::Mesh& gm, MeshVertices& v, Mesh& mesh, const std::string& what);
  std::string uv_name(const tinygltf::Primitive& p) const;
  Result<void> triangles(int mode, std::vector<std::uint32_t> idx, std::vector<std::uint32_t>& out,
                         const std::string& what);
  Result<void> scene(std::size_t s, std::vector<Node*>& roots);
  Result<Node*> node(int index, Node* parent, int depth);
  Result<void> transform(const tinygltf::Node& gn, Node& n, const std::string& what);
  Result<void> renderer(const tinygltf::Node& gn, Node& n, const std::string& what);
  // After the node trees: clips name their nodes by path.
  Result<void> animations();
  struct AnimationsBuild;  // what building the clips keeps (build_animations.cpp)
  Result<void> animation(std::size_t index, AnimationsBuild& build);
  Result<void> animation_channel(std::size_t animation, std::size_t channel, AnimationsBuild& build);
  // What the file holds that a bundle does not use, listed in the warnings.
  void dropped(const std::string& what) { b_.warnings.push_back("bundle " + b_.name + ": " + what + " (dropped)"); }
  // Components after every node exists, fields after every component exists, so that
  // references may point anywhere in the bundle.
  void components();

  // Which texture coordinates a material's base colour reads, and a transform the material
  // cannot express (a rotation), applied to the coordinates when the mesh is built.
  struct UvPlan {
    int set = 0;
    bool bake = false;
    glm::mat3 m{1.0f};
    bool operator==(const UvPlan& o) const { return set == o.set && bake == o.bake && (!bake || m == o.m); }
  };
  const UvPlan& uv_plan(int material) const {
    static const UvPlan plain;
    return material >= 0 && static_cast<std::size_t>(material) < uv_plans_.size()
               ? uv_plans_[static_cast<std::size_t>(material)]
               : plain;
  }
  // The base colour's texture, its transform, and the plan for the meshes that use it.
  Result<UvPlan> base_colour_texture(const tinygltf::Material& gm, Material& mat, const std::string& what);
  std::vector<UvPlan> uv_plans_;  // by glTF material index
  std::vector<ClipOwners> clip_owners_;  // by clip

  struct Pending {
    Node* node;
    int index;
    Json list;
  };

  const tinygltf::Model& m_;
  Bundle& b_;
  const BundleReadOptions& o_;
  Reader r_;
  std::vector<int> state_;  // 0 not built, 1 being built, 2 built
  std::vector<Pending> pending_;
};

// Values of glTF extras and extensions as JSON (nesting is bounded before tinygltf parses).
Json to_json(const tinygltf::Value& v);
bool finite(const std::vector<double>& v);
// A boolean where one is expected: true / false, or 0 / 1 (Blender's custom properties);
// nothing for any other value.
std::optional<bool> flag(const tinygltf::Value& v);
std::optional<bool> flag(const Json& v);

}  // namespace sv::gltf
