// The 3-D passes: the camera's view of the room, the tracking visualisation and the scene's
// renderers.
#include <algorithm>
#include <string_view>

#include <glm/gtc/type_ptr.hpp>

#include "engine/ar/polygon.h"
#include "engine/ar/tracking.h"
#include "engine/core/scene.h"
#include "engine/gfx/passes.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

namespace sv::gfx_detail {
namespace {

void set_light(const Device& dev, const MeshProgram& p, const Lighting& l) {
  const auto& gl = dev.gl;
  Vec3 to_light = -l.direction;
  float len = glm::length(to_light);
  to_light = len > 1e-6f ? to_light / len : Vec3(0, 1, 0);
  gl.Uniform3f(p.light_dir, to_light.x, to_light.y, to_light.z);
  gl.Uniform3f(p.light_color, l.color.r * l.intensity, l.color.g * l.intensity, l.color.b * l.intensity);
  gl.Uniform3f(p.ambient, l.ambient.r, l.ambient.g, l.ambient.b);
}

void begin_mesh_program(const FrameContext& f, const MeshProgram& p) {
  const auto& gl = f.dev.gl;
  gl.UseProgram(p.id);
  gl.Uniform1i(p.tex, 0);
  set_light(f.dev, p, f.lighting);
  gl.ActiveTexture(GL_TEXTURE0);
}

bool unlit_shader(const Material& m) {
  if (!m.shader()) return false;
  std::string_view n = m.shader()->name;
  return n.starts_with("Unlit/") || n.starts_with("UI/");
}

}  // namespace

void build_backdrop(Device& dev, const std::vector<BackdropSurface>& surfaces, BackdropGpu& out) {
  std::vector<Vec3> positions, normals;
  std::vector<Vec2> uvs;
  std::vector<std::uint32_t> indices;
  out.parts.clear();
  for (const BackdropSurface& s : surfaces) {
    if (!s.indices.empty()) {
      // A scanned mesh: drawn as it is, pushed back along its normals by the inset.
      if (s.normals.size() != s.positions.size()) continue;
      const auto base = static_cast<std::uint32_t>(positions.size());
      for (std::size_t i = 0; i < s.positions.size(); ++i) {
        positions.push_back(s.positions[i] - s.normals[i] * s.inset);
        normals.push_back(s.normals[i]);
        uvs.emplace_back(0, 0);
      }
      BackdropGpu::Part part;
      part.first = static_cast<std::uint32_t>(indices.size());
      // The engine's meshes face where they turn clockwise; this pass lights the side that
      // turns counter-clockwise, so each triangle is turned over.
      for (std::size_t t = 0; t + 2 < s.indices.size(); t += 3) {
        const std::uint32_t a = s.indices[t], b = s.indices[t + 1], c = s.indices[t + 2];
        if (a >= s.positions.size() || b >= s.positions.size() || c >= s.positions.size()) continue;
        indices.insert(indices.end(), {base + a, base + c, base + b});
      }
      part.count = static_cast<std::uint32_t>(indices.size()) - part.first;
      part.color = s.color;
      part.occludes = s.occludes;
      out.parts.push_back(std::move(part));
      continue;
    }
    std::vector<std::uint32_t> tris = triangulate_polygon(s.outline);
    if (tris.empty()) continue;
    const auto base = static_cast<std::uint32_t>(positions.size());
    const Vec3 n = glm::normalize(s.pose.up());
    const float lift = 0.001f * static_cast<float>(s.layer) - s.inset;
    const float tile = s.texture_size > 1e-6f ? s.texture_size : 1.0f;
    for (const Vec2& v : s.outline) {
      positions.push_back(s.pose.to_world(Vec3(v.x, 0, v.y)) + n * lift);
      normals.push_back(n);
      uvs.push_back(v / tile);
    }
    BackdropGpu::Part part;
    part.first = static_cast<std::uint32_t>(indices.size());
    for (std::uint32_t i : tris) indices.push_back(base + i);
    part.count = static_cast<std::uint32_t>(indices.size()) - part.first;
    part.color = s.color;
    part.texture = s.texture;
    part.occludes = s.occludes;
    out.parts.push_back(std::move(part));
  }
  if (positions.empty()) {
    dev.release(out.mesh);
    out.parts.clear();
    return;
  }
  dev.upload_static(out.mesh, positions, normals, uvs, indices);
}

void draw_backdrop(const FrameContext& f, const BackdropGpu& backdrop, bool occluders) {
  if (backdrop.parts.empty() || !backdrop.mesh.vao) return;
  if (std::none_of(backdrop.parts.begin(), backdrop.parts.end(),
                   [&](const BackdropGpu::Part& p) { return p.occludes == occluders; }))
    return;
  const auto& gl = f.dev.gl;
  const MeshProgram& p = f.dev.backdrop_program;
  begin_mesh_program(f, p);
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LEQUAL);
  gl.DepthMask(GL_TRUE);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_CULL_FACE);  // rooms are seen from inside and, through openings, from outside
  gl.FrontFace(GL_CCW);
  const Mat4 vp = f.camera.projection * f.camera.view;
  const glm::mat3 nm(1);
  gl.UniformMatrix4fv(p.mvp, 1, GL_FALSE, glm::value_ptr(vp));
  gl.UniformMatrix3fv(p.normal_matrix, 1, GL_FALSE, glm::value_ptr(nm));
  gl.Uniform4f(p.uv_st, 1, 1, 0, 0);
  gl.Uniform1f(p.side_offset_x, 0);
  gl.Uniform1i(p.lit, 1);
  gl.Uniform3f(p.emission, 0, 0, 0);
  gl.Uniform1f(p.cutoff, -1);
  gl.Uniform1i(p.opaque, 1);
  gl.BindVertexArray(backdrop.mesh.vao);
  for (const BackdropGpu::Part& part : backdrop.parts) {
    if (part.occludes != occluders) continue;
    gl.Uniform4f(p.color, part.color.r, part.color.g, part.color.b, 1);
    gl.BindTexture(GL_TEXTURE_2D, f.dev.texture(part.texture));
    gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(part.count), GL_UNSIGNED_INT,
                    reinterpret_cast<const void*>(static_cast<std::uintptr_t>(part.first) * sizeof(std::uint32_t)));
    ++f.stats.draw_calls;
    f.stats.triangles += part.count / 3;
  }
  gl.BindVertexArray(0);
}

bool has_occluders(const BackdropGpu& backdrop) {
  return std::any_of(backdrop.parts.begin(), backdrop.parts.end(), [](const BackdropGpu::Part& p) { return p.occludes; });
}

void draw_tracking(const FrameContext& f, const ArTracking& tracking, FlatBuffers& buffers) {
  // Fill triangles, then outline line loops, then feature points: one buffer, three ranges.
  std::vector<Vec3> fill, outline, points;
  std::vector<std::pair<std::size_t, std::size_t>> loops;  // first, count into outline
  for (const ArPlane& p : tracking.planes()) {
    if (!p.visible || p.outline.size() < 3) continue;
    const Vec3 lift(0, 0.002f, 0);  // above the surface it lies on, in plane space
    for (std::uint32_t i : triangulate_polygon(p.outline)) {
      const Vec2& v = p.outline[i];
      fill.push_back(p.pose.to_world(Vec3(v.x, 0, v.y) + lift));
    }
    loops.emplace_back(outline.size(), p.outline.size());
    for (const Vec2& v : p.outline) outline.push_back(p.pose.to_world(Vec3(v.x, 0, v.y) + lift));
  }
  for (const ArPointCloud& c : tracking.point_clouds())
    if (c.visible) points.insert(points.end(), c.points.begin(), c.points.end());
  if (fill.empty() && outline.empty() && points.empty()) return;

  const auto& gl = f.dev.gl;
  if (!buffers.vao) {
    gl.GenVertexArrays(1, &buffers.vao);
    gl.GenBuffers(1, &buffers.vbo);
    gl.BindVertexArray(buffers.vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
    gl.EnableVertexAttribArray(0);
    gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3), nullptr);
  }
  std::vector<Vec3> all;
  all.reserve(fill.size() + outline.size() + points.size());
  all.insert(all.end(), fill.begin(), fill.end());
  all.insert(all.end(), outline.begin(), outline.end());
  all.insert(all.end(), points.begin(), points.end());
  gl.BindVertexArray(buffers.vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(all.size() * sizeof(Vec3)), all.data(), GL_STREAM_DRAW);

  const FlatProgram& p = f.dev.flat_program;
  gl.UseProgram(p.id);
  const Mat4 vp = f.camera.projection * f.camera.view;
  gl.UniformMatrix4fv(p.view_proj, 1, GL_FALSE, glm::value_ptr(vp));
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LEQUAL);
  gl.DepthMask(GL_FALSE);
  gl.Enable(GL_BLEND);
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.Disable(GL_CULL_FACE);
  if (!fill.empty()) {
    gl.Uniform4f(p.color, 1, 1, 1, 0.22f);
    gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(fill.size()));
    ++f.stats.draw_calls;
  }
  gl.Uniform4f(p.color, 1, 1, 1, 0.85f);
  for (auto [first, count] : loops) {
    gl.DrawArrays(GL_LINE_LOOP, static_cast<GLint>(fill.size() + first), static_cast<GLsizei>(count));
    ++f.stats.draw_calls;
  }
  if (!points.empty()) {
    gl.Enable(GL_PROGRAM_POINT_SIZE);
    gl.Uniform1f(p.point_size, std::max(3.0f, static_cast<float>(f.height) / 180.0f));
    gl.Uniform4f(p.color, 1.0f, 0.82f, 0.18f, 1);
    gl.DrawArrays(GL_POINTS, static_cast<GLint>(fill.size() + outline.size()), static_cast<GLsizei>(points.size()));
    gl.Disable(GL_PROGRAM_POINT_SIZE);
    ++f.stats.draw_calls;
  }
  gl.DepthMask(GL_TRUE);
  gl.BindVertexArray(0);
}

std::vector<DrawItem> collect_scene_renderers(const FrameContext& f, Scene& scene) {
  Device& dev = f.dev;
  std::vector<DrawItem> items;
  std::size_t order = 0;
  for (Renderer* r : scene.find_objects_of_type<Renderer>()) {
    if (!r->visible()) continue;
    const GpuMesh* gpu = nullptr;
    if (auto* mr = dynamic_cast<MeshRenderer*>(r)) {
      auto* filter = mr->get_component<MeshFilter>();
      if (filter) gpu = dev.mesh(filter->mesh);
    } else if (auto* br = dynamic_cast<BlendShapeRenderer*>(r)) {
      gpu = dev.deformed(*br);
    }
    if (!gpu) continue;
    const Mat4 model = r->transform().local_to_world();
    const glm::mat3 linear(model);
    const float det = glm::determinant(linear);
    if (std::abs(det) < 1e-12f) continue;  // squashed flat: nothing to see, no usable normals
    const glm::mat3 normal_matrix = glm::transpose(glm::inverse(linear));
    const Bounds bounds = r->bounds();
    const Vec3 centre = bounds.center;
    const float distance = glm::length(centre - f.camera.position);
    ++f.stats.renderers;
    // Pixels a mesh unit covers at the nearest the renderer comes to the camera: a level of
    // detail may be drawn when its error stays under half a pixel there.
    const float nearest = std::max(distance - glm::length(bounds.extents), 1e-3f);
    const float scale = std::max({glm::length(linear[0]), glm::length(linear[1]), glm::length(linear[2])});
    const float pixels_per_unit = f.camera.projection[1][1] * 0.5f * static_cast<float>(f.height) * scale / nearest;
    // Submesh i takes material i; submeshes past the list take the last one (none: default).
    for (std::size_t s = 0; s < gpu->submeshes.size(); ++s) {
      if (gpu->submeshes[s].count == 0) continue;
      std::shared_ptr<Material> m;
      if (r->material_count() > 0) m = r->drawn_material(std::min(s, r->material_count() - 1));
      if (!m) m = default_material();
      DrawItem item;
      item.mesh = gpu;
      item.range = gpu->submeshes[s];
      if (s < gpu->lods.size())
        for (const GpuMesh::Lod& lod : gpu->lods[s])
          if (lod.error * pixels_per_unit <= 0.5f) item.range = lod.range;
      item.model = model;
      item.normal_matrix = normal_matrix;
      item.mirrored = det < 0;
      item.queue = m->render_queue();
      item.blend = m->alpha_mode() == AlphaMode::blend;
      item.material = std::move(m);
      item.distance = distance;
      item.order = order++;
      items.push_back(std::move(item));
    }
  }
  // Queue order; opaque ones as they come, blended ones far to near so they compose.
  std::stable_sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.queue != b.queue) return a.queue < b.queue;
    if (a.blend != b.blend) return !a.blend;
    if (a.blend) return a.distance > b.distance;
    return a.order < b.order;
  });
  return items;
}

std::size_t opaque_prefix(const std::vector<DrawItem>& items) {
  std::size_t n = 0;
  while (n < items.size() && !items[n].blend) ++n;
  return n;
}

namespace {

// What a draw takes from a scene item: consecutive items that agree on all of it are drawn
// as instances of one draw (the order of instances within a draw is the order drawn).
bool same_draw(const DrawItem& a, const DrawItem& b) {
  return a.mesh == b.mesh && a.range.first == b.range.first && a.range.count == b.range.count &&
         a.material == b.material && a.mirrored == b.mirrored && a.blend == b.blend;
}

// One instance: the model matrix's four columns, then the normal matrix's three.
constexpr std::size_t kInstanceFloats = 16 + 9;
constexpr GLsizei kInstanceStride = static_cast<GLsizei>(kInstanceFloats * sizeof(float));

}  // namespace

void draw_scene_items(const FrameContext& f, std::span<const DrawItem> items) {
  if (items.empty()) return;
  Device& dev = f.dev;
  const auto& gl = dev.gl;
  const MeshProgram& p = dev.mesh_program;

  std::vector<float> instances;
  instances.reserve(items.size() * kInstanceFloats);
  for (const DrawItem& it : items) {
    const float* m = glm::value_ptr(it.model);
    instances.insert(instances.end(), m, m + 16);
    const float* n = glm::value_ptr(it.normal_matrix);
    instances.insert(instances.end(), n, n + 9);
  }
  gl.BindBuffer(GL_ARRAY_BUFFER, dev.instance_buffer);
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(float)), instances.data(),
                GL_STREAM_DRAW);

  begin_mesh_program(f, p);
  const Mat4 vp = f.camera.projection * f.camera.view;
  gl.UniformMatrix4fv(p.view_proj, 1, GL_FALSE, glm::value_ptr(vp));
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LEQUAL);
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.CullFace(GL_BACK);
  for (std::size_t first = 0, next = 0; first < items.size(); first = next) {
    next = first + 1;
    while (next < items.size() && same_draw(items[first], items[next])) ++next;
    const DrawItem& it = items[first];
    const auto count = static_cast<GLsizei>(next - first);
    const Material& m = *it.material;
    const Color c = m.has_property(Material::main_color_property) ? m.color() : Color{1, 1, 1, 1};
    const Vec2 st = m.main_texture_scale(), off = m.main_texture_offset();
    Vec3 emission(0);
    if (m.has_property("_EmissionColor")) {
      Color e = m.get_color("_EmissionColor");
      emission = Vec3(e.r, e.g, e.b);
    }
    if (it.blend) {
      gl.Enable(GL_BLEND);
      gl.DepthMask(GL_FALSE);
    } else {
      gl.Disable(GL_BLEND);
      gl.DepthMask(GL_TRUE);
    }
    if (m.double_sided()) gl.Disable(GL_CULL_FACE);
    else gl.Enable(GL_CULL_FACE);
    // Front faces wind clockwise on screen; a mirroring transform turns that around.
    gl.FrontFace(it.mirrored ? GL_CCW : GL_CW);
    gl.Uniform4f(p.uv_st, st.x, st.y, off.x, off.y);
    gl.Uniform1f(p.side_offset_x, m.get_float("_SideOffsetX"));
    gl.Uniform4f(p.color, c.r, c.g, c.b, c.a);
    gl.Uniform1i(p.lit, unlit_shader(m) ? 0 : 1);
    gl.Uniform3f(p.emission, emission.x, emission.y, emission.z);
    gl.Uniform1f(p.cutoff, m.alpha_mode() == AlphaMode::mask ? m.alpha_cutoff() : -1.0f);
    gl.Uniform1i(p.opaque, it.blend ? 0 : 1);
    gl.BindTexture(GL_TEXTURE_2D, dev.texture(m.main_texture()));
    gl.BindVertexArray(it.mesh->vao);
    // The instance attributes point at this draw's run of the instance buffer.
    const std::uintptr_t at = first * kInstanceFloats * sizeof(float);
    for (GLuint col = 0; col < 4; ++col) {
      gl.EnableVertexAttribArray(3 + col);
      gl.VertexAttribPointer(3 + col, 4, GL_FLOAT, GL_FALSE, kInstanceStride,
                             reinterpret_cast<const void*>(at + col * 4 * sizeof(float)));
      gl.VertexAttribDivisor(3 + col, 1);
    }
    for (GLuint col = 0; col < 3; ++col) {
      gl.EnableVertexAttribArray(7 + col);
      gl.VertexAttribPointer(7 + col, 3, GL_FLOAT, GL_FALSE, kInstanceStride,
                             reinterpret_cast<const void*>(at + (16 + col * 3) * sizeof(float)));
      gl.VertexAttribDivisor(7 + col, 1);
    }
    gl.DrawElementsInstanced(
        GL_TRIANGLES, static_cast<GLsizei>(it.range.count), GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(it.range.first) * sizeof(std::uint32_t)), count);
    ++f.stats.draw_calls;
    f.stats.triangles += static_cast<std::size_t>(it.range.count / 3) * static_cast<std::size_t>(count);
  }
  gl.BindVertexArray(0);
  gl.DepthMask(GL_TRUE);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_CULL_FACE);
  gl.FrontFace(GL_CCW);
}

}  // namespace sv::gfx_detail
