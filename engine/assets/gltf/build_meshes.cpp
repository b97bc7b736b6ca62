// Bundle meshes from glTF meshes: primitives become submeshes, morph targets blend shapes.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/assets/gltf/builder.h"
#include "engine/assets/gltf_space.h"
#include "engine/core/jobs.h"
#include "engine/render/mesh.h"

namespace sv::gltf {
namespace {
// A thread per this much binary data, up to kMaxMeshWorkers; below twice this a file's
// meshes are built in order. Measured on a loaded 15-core machine (load + instantiate):
// 2CylinderEngine (1.7 MB, 29 meshes) 404 us in order, 450 with 2 threads, 617 with 8; a
// 4.6 MB file of 16 meshes 332 / 348 / 293 us with 1 / 2 / 3; a 34 MB one of 16 meshes
// 35.4 ms in order, 27.7 with 2, 22.8 with 8. Waking a worker costs more than a small
// mesh takes to build; from a few MB on, the threads about break even, then win.
constexpr std::size_t kBytesPerMeshWorker = std::size_t(3) << 19;  // 1.5 MB
constexpr std::size_t kMaxMeshWorkers = 8;
}  // namespace

std::size_t Builder::mesh_workers() const {
  const std::size_t n = m_.meshes.size();
  std::size_t bytes = 0;
  for (const auto& b : m_.buffers) bytes += b.data.size();
  if (std::min(n, bytes / kBytesPerMeshWorker) < 2) return 1;
  return std::min({n, jobs::capacity() + 1, kMaxMeshWorkers, bytes / kBytesPerMeshWorker});
}

Result<void> Builder::meshes() {
  const std::size_t n = m_.meshes.size();
  b_.meshes.assign(n, nullptr);
  // Made here, in order, so that their instance ids do not depend on the threads.
  std::vector<std::shared_ptr<Mesh>> made(n);
  auto make = [&] {
    for (std::size_t i = 0; i < n; ++i)
      made[i] = std::make_shared<Mesh>(m_.meshes[i].name.empty() ? "mesh" + std::to_string(i) : m_.meshes[i].name);
  };
  auto in_order = [&]() -> Result<void> {
    for (std::size_t i = 0; i < n; ++i)
      if (auto ok = mesh(static_cast<int>(i), made[i]); !ok) return ok;
    return {};
  };
  make();
  const std::size_t workers = mesh_workers();
  if (workers < 2) return in_order();

  const Reader::Mark mark = r_.mark();
  // Largest first: the load waits for the last mesh to finish, and a large one taken late
  // would keep one thread busy after the others have run out of work.
  std::vector<std::pair<std::size_t, std::size_t>> order(n);  // (estimated cost, mesh)
  auto count = [&](int accessor) -> std::size_t {
    return accessor >= 0 && static_cast<std::size_t>(accessor) < m_.accessors.size()
               ? m_.accessors[static_cast<std::size_t>(accessor)].count
               : 0;
  };
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t cost = 0;
    for (const auto& p : m_.meshes[i].primitives) {
      auto pos = p.attributes.find("POSITION");
      const std::size_t vertices = pos == p.attributes.end() ? 0 : std::min(count(pos->second), kMaxDecodedFloats);
      cost += vertices * (p.attributes.size() + p.targets.size()) + std::min(count(p.indices), kMaxDecodedFloats);
    }
    order[i] = {cost, i};
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::atomic<bool> failed{false};
  jobs::for_each(n, workers - 1, [&](std::size_t k) {
    if (failed.load(std::memory_order_relaxed)) return;
    const std::size_t i = order[k].second;
    try {
      if (!mesh(static_cast<int>(i), made[i])) failed = true;
    } catch (...) {
      failed = true;  // redone in order below, where it reaches the caller's handler
    }
  });
  if (!failed) return {};
  // A mesh is refused, or the budget ran out on whichever thread came last: build again in
  // order from the budget as it was, so the error is the one an ordered build meets.
  r_.rewind(mark);
  b_.meshes.assign(n, nullptr);
  make();
  return in_order();
}

Result<void> Builder::mesh(int index, std::shared_ptr<Mesh> mesh) {
  const auto& gm = m_.meshes[static_cast<std::size_t>(index)];
  const std::string what = "mesh " + std::to_string(index);
  if (gm.primitives.empty()) return r_.fail(what + " has no primitives");
  MeshVertices v;
  v.targets = gm.primitives[0].targets.size();
  bool shared = true;
  for (const auto& p : gm.primitives) {
    if (p.targets.size() != v.targets)
      return r_.fail(what + ": its primitives have different numbers of morph targets");
    if (p.attributes != gm.primitives[0].attributes || p.targets != gm.primitives[0].targets ||
        !(uv_plan(p.material) == uv_plan(gm.primitives[0].material)))
      shared = false;
  }
  v.dpos.resize(v.targets);
  v.dnorm.resize(v.targets);
  for (const auto& p : gm.primitives) {
    v.all_normals &= p.attributes.count("NORMAL") > 0;
    v.any_uvs |= p.attributes.count(uv_name(p)) > 0;
  }
  mesh->set_submesh_count(gm.primitives.size());

  std::size_t base = 0, count = 0;
  for (std::size_t pi = 0; pi < gm.primitives.size(); ++pi) {
    const auto& p = gm.primitives[pi];
    // Error texts are spelled out only for an error (a mesh reads several accessors).
    auto pw = [&] { return what + " primitive " + std::to_string(pi); };
    // Primitives sharing their accessors share the first one's vertices (base 0).
    if (!shared || pi == 0) {
      base = v.positions.size();
      if (auto ok = primitive_vertices(p, pw, v); !ok) return ok;
      count = v.positions.size() - base;
    }
    auto tris = primitive_triangles(p, pw, count, base);
    if (!tris) return tris.error();
    mesh->set_indices(std::move(*tris), pi);
  }

  mesh->set_positions(std::move(v.positions));
  if (v.all_normals) mesh->set_normals(std::move(v.normals));
  if (v.any_uvs) mesh->set_uvs(std::move(v.uvs));
  if (!v.all_normals) mesh->recalculate_normals();
  if (auto ok = blend_shapes(gm, v, *mesh, what); !ok) return ok;
  // Mesh::validate would check again what was checked above (lengths, index ranges, whole
  // triangles, blend shapes), at a tenth of a mesh-heavy file's load time.
  b_.meshes[static_cast<std::size_t>(index)] = std::move(mesh);
  return {};
}

std::string Builder::uv_name(const tinygltf::Primitive& p) const {
  return "TEXCOORD_" + std::to_string(uv_plan(p.material).set);
}

Result<void> Builder::primitive_vertices(const tinygltf::Primitive& p, const What& pw, MeshVertices& v) {
  auto& positions = v.positions;
  auto& normals = v.normals;
  auto& uvs = v.uvs;
  const std::size_t base = positions.size();
  auto pos_it = p.attributes.find("POSITION");
  if (pos_it == p.attributes.end()) return r_.fail(pw + " has no POSITION");
  auto pos_what = [&] { return pw + " POSITION"; };
  if (auto ok = r_.append_floats<3>(pos_it->second, pos_what, positions, true); !ok) return ok;
  const std::size_t count = positions.size() - base;
  if (v.all_normals) {
    auto normal_what = [&] { return pw + " NORMAL"; };
    if (auto ok = r_.append_floats<3>(p.attributes.at("NORMAL"), normal_what, normals, true); !ok) return ok;
    if (normals.size() != positions.size()) return r_.fail(pw + ": NORMAL and POSITION differ in length");
  }
  if (v.any_uvs) {
    const std::string set = uv_name(p);
    if (auto it = p.attributes.find(set); it != p.attributes.end()) {
      auto uv_what = [&] { return pw + " " + set; };
      auto uv = r_.floats<2>(it->second, uv_what);
      if (!uv) return uv.error();
      if (uv->size() != count) return r_.fail(pw + ": " + set + " and POSITION differ in length");
      if (const UvPlan& plan = uv_plan(p.material); plan.bake)
        for (Vec2& u : *uv) u = Vec2(plan.m * glm::vec3(u, 1.0f));
      for (Vec2& u : *uv) u.y = 1.0f - u.y;
      if (uvs.empty()) uvs = std::move(*uv);
      else uvs.insert(uvs.end(), uv->begin(), uv->end());
    } else {
      uvs.resize(uvs.size() + count, Vec2(0));
    }
  }
  for (std::size_t t = 0; t < v.targets; ++t) {
    const auto& target = p.targets[t];
    auto& dpos = v.dpos[t];
    auto& dnorm = v.dnorm[t];
    auto tw = [&] { return pw + " target " + std::to_string(t); };
    if (auto it = target.find("POSITION"); it != target.end()) {
      auto dpos_what = [&] { return tw() + " POSITION"; };
      if (auto ok = r_.append_floats<3>(it->second, dpos_what, dpos, true); !ok) return ok;
      if (dpos.size() != positions.size()) return r_.fail(tw() + ": POSITION and the mesh's POSITION differ in length");
    } else {
      dpos.resize(dpos.size() + count, Vec3(0));
    }
    if (auto it = target.find("NORMAL"); it != target.end()) {
      dnorm.resize(dpos.size() - count, Vec3(0));
      auto dnorm_what = [&] { return tw() + " NORMAL"; };
      if (auto ok = r_.append_floats<3>(it->second, dnorm_what, dnorm, true); !ok) return ok;
      if (dnorm.size() != dpos.size()) return r_.fail(tw() + ": NORMAL and the mesh's POSITION differ in length");
    } else if (!dnorm.empty()) {
      dnorm.resize(dpos.size(), Vec3(0));
    }
  }
  return {};
}

Result<std::vector<std::uint32_t>> Builder::primitive_triangles(const tinygltf::Primitive& p, const What& pw,
                                                                std::size_t count, std::size_t base) {
  auto indices_what = [&] { return pw + " indices"; };
  if (p.indices >= 0 && p.mode == TINYGLTF_MODE_TRIANGLES)  // the usual case, in one pass over the indices
    return r_.triangle_list(p.indices, indices_what, count, static_cast<std::uint32_t>(base));
  std::vector<std::uint32_t> idx;
  if (p.indices >= 0) {
    auto ind = r_.indices(p.indices, indices_what);
    if (!ind) return ind.error();
    idx = std::move(*ind);
  } else {
    if (auto ok = r_.spend(count, pw); !ok) return ok.error();
    idx.resize(count);
    for (std::size_t i = 0; i < count; ++i) idx[i] = static_cast<std::uint32_t>(i);
  }
  std::uint32_t highest = 0;
  for (std::uint32_t i : idx) highest = std::max(highest, i);
  if (!idx.empty() && highest >= count)
    return r_.fail(pw + ": index " + std::to_string(highest) + " is out of range (" + std::to_string(count) +
                   " vertices)");
  std::vector<std::uint32_t> tris;
  if (auto ok = triangles(p.mode, std::move(idx), tris, pw.str()); !ok) return ok.error();
  // Reverse the winding (mirroring one axis turns every triangle inside out) and move the
  // indices to this primitive's vertices, in one pass.
  const auto shift = static_cast<std::uint32_t>(base);
  std::uint32_t* t = tris.data();
  for (std::size_t i = 0; i + 2 < tris.size(); i += 3) {
    const std::uint32_t b = t[i + 1];
    t[i] += shift;
    t[i + 1] = t[i + 2] + shift;
    t[i + 2] = b + shift;
  }
  return tris;
}

Result<void> Builder::blend_shapes(const tinygltf::Mesh& gm, MeshVertices& v, Mesh& mesh, const std::string& what) {
  // Only a mesh with targets reads its extras (their names).
  Json names;
  if (v.targets > 0)
    if (Json extras = to_json(gm.extras); extras.is_object() && extras.contains("targetNames"))
      names = std::move(extras["targetNames"]);
  for (std::size_t t = 0; t < v.targets; ++t) {
    BlendShape s;
    s.name = names.is_array() && t < names.size() && names[t].is_string() ? names[t].get<std::string>()
                                                                         : "target" + std::to_string(t);
    s.delta_positions = std::move(v.dpos[t]);
    if (!v.dnorm[t].empty()) {
      v.dnorm[t].resize(s.delta_positions.size(), Vec3(0));
      s.delta_normals = std::move(v.dnorm[t]);
    }
    auto added = mesh.add_blend_shape(std::move(s));
    if (!added) return r_.fail(what + ": " + added.error().message);
  }
  return {};
}

Result<void> Builder::triangles(int mode, std::vector<std::uint32_t> idx, std::vector<std::uint32_t>& out,
                                const std::string& what) {
  switch (mode) {
    case TINYGLTF_MODE_TRIANGLES:
      if (idx.size() % 3 != 0)
        return r_.fail(what + ": " + std::to_string(idx.size()) + " indices do not make whole triangles");
      out = std::move(idx);
      return {};
    case TINYGLTF_MODE_TRIANGLE_STRIP:
      for (std::size_t i = 2; i < idx.size(); ++i) {
        if (i % 2 == 0) out.insert(out.end(), {idx[i - 2], idx[i - 1], idx[i]});
        else out.insert(out.end(), {idx[i - 1], idx[i - 2], idx[i]});
      }
      return {};
    case TINYGLTF_MODE_TRIANGLE_FAN:
      for (std::size_t i = 2; i < idx.size(); ++i) out.insert(out.end(), {idx[0], idx[i - 1], idx[i]});
      return {};
    default:
      return r_.fail(what + ": primitive mode " + std::to_string(mode) + " is not supported (triangles only)");
  }
}

}  // namespace sv::gltf
