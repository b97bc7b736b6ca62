// The 3-D passes: the camera's view of the room, the tracking visualisation and the scene's
// renderers.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

#include <glm/gtc/matrix_transform.hpp>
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

Vec3 towards_light(const Lighting& l) {
  Vec3 to_light = -l.direction;
  const float len = glm::length(to_light);
  return len > 1e-6f ? to_light / len : Vec3(0, 1, 0);
}

bool unlit_shader(const Material& m) {
  if (!m.shader()) return false;
  std::string_view n = m.shader()->name;
  return n.starts_with("Unlit/") || n.starts_with("UI/");
}

// Where a lit material casts: a masked one where it is drawn, a blended one where it is
// mostly opaque (fabric, a tinted screen; not glass). Null: nowhere; negative: all of it.
std::optional<float> cast_cutoff(const Material& m) {
  const AlphaMode mode = m.alpha_mode();
  if (mode == AlphaMode::opaque) return -1.0f;
  const float cutoff = mode == AlphaMode::mask ? m.alpha_cutoff() : 0.5f;
  const float alpha = m.has_property(Material::main_color_property) ? m.color().a : 1.0f;
  if (alpha < cutoff) return std::nullopt;  // no texel brings it back over
  const std::shared_ptr<Texture> t = m.main_texture();
  return t && t->image ? cutoff : -1.0f;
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

std::optional<std::vector<std::pair<Vec3, Vec3>>> backdrop_planes(const std::vector<BackdropSurface>& surfaces) {
  std::vector<std::pair<Vec3, Vec3>> planes;
  for (const BackdropSurface& s : surfaces) {
    if (!s.indices.empty()) return std::nullopt;
    planes.emplace_back(s.pose.position, glm::normalize(s.pose.up()));
  }
  return planes;
}

void draw_backdrop(const FrameContext& f, const BackdropGpu& backdrop, const std::vector<ContactBox>& boxes,
                   bool occluders, const std::optional<std::array<int, 4>>& shadow_rect) {
  if (backdrop.parts.empty() || !backdrop.mesh.vao) return;
  if (std::none_of(backdrop.parts.begin(), backdrop.parts.end(),
                   [&](const BackdropGpu::Part& p) { return p.occludes == occluders; }))
    return;
  const auto& gl = f.dev.gl;
  const BackdropProgram& p = f.dev.backdrop_program;
  gl.UseProgram(p.id);
  gl.ActiveTexture(GL_TEXTURE0);
  const Lighting& l = f.lighting;
  const Vec3 to_light = towards_light(l);
  gl.Uniform3f(p.light_dir, to_light.x, to_light.y, to_light.z);
  gl.Uniform3f(p.light_color, l.color.r * l.intensity, l.color.g * l.intensity, l.color.b * l.intensity);
  gl.Uniform3f(p.ambient, l.ambient.r, l.ambient.g, l.ambient.b);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LEQUAL);
  gl.DepthMask(GL_TRUE);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_CULL_FACE);  // rooms are seen from inside and, through openings, from outside
  gl.FrontFace(GL_CCW);
  const Mat4 vp = f.camera.projection * f.camera.view;
  gl.UniformMatrix4fv(p.mvp, 1, GL_FALSE, glm::value_ptr(vp));
  gl.Uniform4f(p.uv_st, 1, 1, 0, 0);
  gl.BindVertexArray(backdrop.mesh.vao);
  auto draw_parts = [&] {
    for (const BackdropGpu::Part& part : backdrop.parts) {
      if (part.occludes != occluders) continue;
      gl.Uniform4f(p.color, part.color.r, part.color.g, part.color.b, 1);
      gl.BindTexture(GL_TEXTURE_2D, f.dev.texture(part.texture));
      gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(part.count), GL_UNSIGNED_INT,
                      reinterpret_cast<const void*>(static_cast<std::uintptr_t>(part.first) * sizeof(std::uint32_t)));
      ++f.stats.draw_calls;
      f.stats.triangles += part.count / 3;
    }
  };
  set_picture_shadow(f, p.shadow, boxes);
  gl.ActiveTexture(GL_TEXTURE0);  // the surfaces' pictures
  if (!shadow_rect) {
    draw_parts();
  } else {
    // The shadows where they can fall; around that the same surfaces without the lookups,
    // in the strips above, below, left and right of it.
    const auto [x, y, w, h] = *shadow_rect;
    gl.Enable(GL_SCISSOR_TEST);
    if (w > 0 && h > 0) {
      gl.Scissor(x, y, w, h);
      draw_parts();
    }
    FrameContext unshadowed = f;
    unshadowed.shadow = nullptr;
    set_picture_shadow(unshadowed, p.shadow, {});
    gl.ActiveTexture(GL_TEXTURE0);
    const std::array<std::array<int, 4>, 4> around = {{{0, y + h, f.width, f.height - y - h},
                                                       {0, 0, f.width, y},
                                                       {0, y, x, h},
                                                       {x + w, y, f.width - x - w, h}}};
    for (const auto& [sx, sy, sw, sh] : around) {
      if (sw <= 0 || sh <= 0) continue;
      gl.Scissor(sx, sy, sw, sh);
      draw_parts();
    }
    gl.Disable(GL_SCISSOR_TEST);
  }
  gl.BindVertexArray(0);
}

bool has_occluders(const BackdropGpu& backdrop) {
  return std::any_of(backdrop.parts.begin(), backdrop.parts.end(), [](const BackdropGpu::Part& p) { return p.occludes; });
}

namespace {

// Fill triangles, then outline line loops, then feature points: one buffer, three ranges.
struct TrackingShapes {
  std::vector<Vec3> fill, outline, points;
  std::vector<std::pair<std::size_t, std::size_t>> loops;  // first, count into outline
  bool empty() const { return fill.empty() && outline.empty() && points.empty(); }
};

TrackingShapes tracking_shapes(const ArTracking& tracking) {
  TrackingShapes out;
  for (const ArPlane& p : tracking.planes()) {
    if (!p.visible || p.outline.size() < 3) continue;
    const Vec3 lift(0, 0.002f, 0);  // above the surface it lies on, in plane space
    for (std::uint32_t i : triangulate_polygon(p.outline)) {
      const Vec2& v = p.outline[i];
      out.fill.push_back(p.pose.to_world(Vec3(v.x, 0, v.y) + lift));
    }
    out.loops.emplace_back(out.outline.size(), p.outline.size());
    for (const Vec2& v : p.outline) out.outline.push_back(p.pose.to_world(Vec3(v.x, 0, v.y) + lift));
  }
  for (const ArPointCloud& c : tracking.point_clouds())
    if (c.visible) out.points.insert(out.points.end(), c.points.begin(), c.points.end());
  return out;
}

// The three ranges into the flat buffer (made on first use), one after another.
void send_shapes(const gl::Functions& gl, FlatBuffers& buffers, const TrackingShapes& shapes) {
  if (!buffers.vao) {
    gl.GenVertexArrays(1, &buffers.vao);
    gl.GenBuffers(1, &buffers.vbo);
    gl.BindVertexArray(buffers.vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
    gl.EnableVertexAttribArray(0);
    gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3), nullptr);
  }
  std::vector<Vec3> all;
  all.reserve(shapes.fill.size() + shapes.outline.size() + shapes.points.size());
  all.insert(all.end(), shapes.fill.begin(), shapes.fill.end());
  all.insert(all.end(), shapes.outline.begin(), shapes.outline.end());
  all.insert(all.end(), shapes.points.begin(), shapes.points.end());
  gl.BindVertexArray(buffers.vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(all.size() * sizeof(Vec3)), all.data(), GL_STREAM_DRAW);
}

}  // namespace

void draw_tracking(const FrameContext& f, const ArTracking& tracking, FlatBuffers& buffers) {
  const TrackingShapes shapes = tracking_shapes(tracking);
  if (shapes.empty()) return;
  const auto& gl = f.dev.gl;
  send_shapes(gl, buffers, shapes);
  const auto& fill = shapes.fill;
  const auto& outline = shapes.outline;
  const auto& points = shapes.points;
  const auto& loops = shapes.loops;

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

namespace {

// The renderer's mesh as sent to the device (a blend-shape renderer's as deformed now).
const GpuMesh* sent_mesh(Device& dev, Renderer& r) {
  if (auto* mr = dynamic_cast<MeshRenderer*>(&r)) {
    auto* filter = mr->get_component<MeshFilter>();
    return filter ? dev.mesh(filter->mesh) : nullptr;
  }
  if (auto* br = dynamic_cast<BlendShapeRenderer*>(&r)) return dev.deformed(*br);
  return nullptr;
}

// One item per submesh with triangles: submesh i takes material i; submeshes past the list
// take the last one (none: default).
void add_items(const FrameContext& f, Renderer& r, const GpuMesh& gpu, std::size_t& order, std::vector<DrawItem>& items) {
  const Mat4 model = r.transform().local_to_world();
  const glm::mat3 linear(model);
  const float det = glm::determinant(linear);
  if (std::abs(det) < 1e-12f) return;  // squashed flat: nothing to see, no usable normals
  const glm::mat3 normal_matrix = glm::transpose(glm::inverse(linear));
  const Bounds bounds = r.bounds();
  const Vec3 centre = bounds.center;
  const float distance = glm::length(centre - f.camera.position);
  ++f.stats.renderers;
  // Pixels a mesh unit covers at the nearest the renderer comes to the camera: a level of
  // detail may be drawn when its error stays under half a pixel there.
  const float nearest = std::max(distance - glm::length(bounds.extents), 1e-3f);
  const float scale = std::max({glm::length(linear[0]), glm::length(linear[1]), glm::length(linear[2])});
  const float pixels_per_unit = f.camera.projection[1][1] * 0.5f * static_cast<float>(f.height) * scale / nearest;
  for (std::size_t s = 0; s < gpu.submeshes.size(); ++s) {
    if (gpu.submeshes[s].count == 0) continue;
    std::shared_ptr<Material> m;
    if (r.material_count() > 0) m = r.drawn_material(std::min(s, r.material_count() - 1));
    if (!m) m = default_material();
    DrawItem item;
    item.mesh = &gpu;
    item.range = gpu.submeshes[s];
    if (s < gpu.lods.size())
      for (const GpuMesh::Lod& lod : gpu.lods[s])
        if (lod.error * pixels_per_unit <= 0.5f) item.range = lod.range;
    item.model = model;
    item.normal_matrix = normal_matrix;
    item.mirrored = det < 0;
    item.queue = m->render_queue();
    item.blend = m->alpha_mode() == AlphaMode::blend;
    if (!unlit_shader(*m))
      if (const std::optional<float> cutoff = cast_cutoff(*m)) {
        item.casts = true;
        item.cast_cutoff = *cutoff;
      }
    item.bounds = bounds;
    item.material = std::move(m);
    item.distance = distance;
    item.order = order++;
    items.push_back(std::move(item));
  }
}

// Opaque parts go nearest first, so that what lies behind them fails the depth test before
// it is shaded (a CPU rasteriser shades every pixel it keeps). Parts drawn as one (the same
// mesh and material) stay together, at the nearest of them, and are nearest first among
// themselves.
std::vector<DrawItem> in_draw_order(std::vector<DrawItem> items) {
  struct Group {
    float nearest = 1e30f;
    std::size_t first = 0;
  };
  std::map<std::tuple<const GpuMesh*, std::uint32_t, std::uint32_t, const Material*, bool>, Group> groups;
  std::vector<Group*> group_of(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DrawItem& it = items[i];
    auto [g, fresh] = groups.try_emplace({it.mesh, it.range.first, it.range.count, it.material.get(), it.mirrored});
    if (fresh) g->second.first = it.order;
    g->second.nearest = std::min(g->second.nearest, std::max(0.0f, it.distance - glm::length(it.bounds.extents)));
    group_of[i] = &g->second;
  }
  std::vector<std::size_t> index(items.size());
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
  // Queue order; opaque ones nearest group first, blended ones far to near so they compose.
  std::stable_sort(index.begin(), index.end(), [&](std::size_t ia, std::size_t ib) {
    const DrawItem &a = items[ia], &b = items[ib];
    if (a.queue != b.queue) return a.queue < b.queue;
    if (a.blend != b.blend) return !a.blend;
    if (a.blend) return a.distance > b.distance;
    const Group &ga = *group_of[ia], &gb = *group_of[ib];
    if (ga.nearest != gb.nearest) return ga.nearest < gb.nearest;
    if (ga.first != gb.first) return ga.first < gb.first;
    // Within a group too: its instances are drawn in this order.
    const float na = a.distance - glm::length(a.bounds.extents), nb = b.distance - glm::length(b.bounds.extents);
    if (na != nb) return na < nb;
    return a.order < b.order;
  });
  std::vector<DrawItem> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : index) sorted.push_back(std::move(items[i]));
  return sorted;
}

}  // namespace

std::vector<DrawItem> collect_scene_renderers(const FrameContext& f, Scene& scene) {
  std::vector<DrawItem> items;
  std::size_t order = 0;
  for (Renderer* r : scene.find_objects_of_type<Renderer>()) {
    if (!r->visible()) continue;
    if (const GpuMesh* gpu = sent_mesh(f.dev, *r)) add_items(f, *r, *gpu, order, items);
  }
  return in_draw_order(std::move(items));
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

void bind_instances(const gl::Functions& gl, std::size_t first) {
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
}

void send_instances(const Device& dev, std::span<const DrawItem> items) {
  std::vector<float> instances;
  instances.reserve(items.size() * kInstanceFloats);
  for (const DrawItem& it : items) {
    const float* m = glm::value_ptr(it.model);
    instances.insert(instances.end(), m, m + 16);
    const float* n = glm::value_ptr(it.normal_matrix);
    instances.insert(instances.end(), n, n + 9);
  }
  dev.gl.BindBuffer(GL_ARRAY_BUFFER, dev.instance_buffer);
  dev.gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(float)), instances.data(),
                    GL_STREAM_DRAW);
}

// A texture property's picture bound to `unit`; whether there was one.
bool bind_map(Device& dev, const Material& m, const char* property, int unit, bool srgb = false) {
  std::shared_ptr<Texture> t = m.has_property(property) ? m.get_texture(property) : nullptr;
  dev.gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  dev.gl.BindTexture(GL_TEXTURE_2D, dev.texture(t, srgb));
  return t && t->image;
}

float float_or(const Material& m, const char* property, float fallback) {
  return m.has_property(property) ? m.get_float(property) : fallback;
}

}  // namespace

void set_shadow_uniforms(const FrameContext& f, GLint light_view_proj, GLint offset, GLint shadows) {
  const auto& gl = f.dev.gl;
  const bool on = f.shadow && f.shadow->valid && f.lighting.shadows;
  gl.Uniform1i(shadows, on ? 1 : 0);
  if (on) {
    gl.UniformMatrix4fv(light_view_proj, 1, GL_FALSE, glm::value_ptr(f.shadow->world_to_map));
    gl.Uniform1f(offset, 1.5f * f.shadow->texel_world);
  } else {
    const Mat4 none(0);
    gl.UniformMatrix4fv(light_view_proj, 1, GL_FALSE, glm::value_ptr(none));
    gl.Uniform1f(offset, 0);
  }
  gl.ActiveTexture(GL_TEXTURE0 + unit::shadow);
  gl.BindTexture(GL_TEXTURE_2D, on ? f.shadow->texture : 0);
}

namespace {

// What every draw of the frame shares: the lights, the camera, the shadow map.
void prime(const FrameContext& f, const SceneProgram& p) {
  const auto& gl = f.dev.gl;
  const Lighting& l = f.lighting;
  const Vec3 to_light = towards_light(l);
  gl.Uniform3f(p.light_dir, to_light.x, to_light.y, to_light.z);
  // The key light's irradiance, times pi: a white matt surface facing it gains `intensity`.
  const float k = l.intensity * 3.14159265f;
  gl.Uniform3f(p.light_color, l.color.r * k, l.color.g * k, l.color.b * k);
  gl.Uniform3f(p.camera, f.camera.position.x, f.camera.position.y, f.camera.position.z);
  gl.Uniform3f(p.env_scale, l.environment, l.environment, l.environment);
  gl.Uniform1f(p.exposure, l.exposure);
  if (f.light) {
    gl.Uniform3fv(p.sh, 9, &f.light->sh[0].x);
    gl.Uniform1f(p.env_lods, static_cast<float>(f.light->lods));
    gl.ActiveTexture(GL_TEXTURE0 + unit::environment);
    gl.BindTexture(GL_TEXTURE_CUBE_MAP, f.light->cube);
    gl.ActiveTexture(GL_TEXTURE0 + unit::brdf);
    gl.BindTexture(GL_TEXTURE_2D, f.light->brdf);
  }
  set_shadow_uniforms(f, p.light_view_proj, p.shadow_offset, p.shadows);
  const Mat4 vp = f.camera.projection * f.camera.view;
  gl.UniformMatrix4fv(p.view_proj, 1, GL_FALSE, glm::value_ptr(vp));
}

// Binds the material's maps; what it binds chooses the program's variant.
int bind_maps(Device& dev, const Material& m) {
  const bool unlit = unlit_shader(m);
  int features = 0;
  if (!unlit) {
    if (bind_map(dev, m, "_MetallicGlossMap", unit::metallic_roughness)) features |= scene::metallic_roughness_map;
    if (bind_map(dev, m, "_BumpMap", unit::normal)) features |= scene::normal_map;
    if (bind_map(dev, m, "_OcclusionMap", unit::occlusion)) features |= scene::occlusion_map;
  }
  if (bind_map(dev, m, "_EmissionMap", unit::emissive, true)) features |= scene::emissive_map;
  dev.gl.ActiveTexture(GL_TEXTURE0 + unit::base);
  const GLuint base = dev.texture(m.main_texture(), true);
  dev.gl.BindTexture(GL_TEXTURE_2D, base);
  if (base != dev.white_texture()) features |= scene::base_map;
  if (m.alpha_mode() == AlphaMode::mask) features |= scene::alpha_mask;
  if (unlit) features |= scene::unlit;
  return features;
}

// The item's blending, culling and winding, and its material's values.
void set_material(const gl::Functions& gl, const SceneProgram& p, const DrawItem& it) {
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
  gl.Uniform1f(p.metallic, std::clamp(float_or(m, "_Metallic", 0.0f), 0.0f, 1.0f));
  gl.Uniform1f(p.roughness, std::clamp(1.0f - float_or(m, "_Glossiness", 0.5f), 0.0f, 1.0f));
  gl.Uniform1f(p.normal_scale, float_or(m, "_BumpScale", 1.0f));
  gl.Uniform1f(p.occlusion_strength, float_or(m, "_OcclusionStrength", 1.0f));
  gl.Uniform3f(p.emission, emission.x, emission.y, emission.z);
  gl.Uniform1f(p.cutoff, m.alpha_mode() == AlphaMode::mask ? m.alpha_cutoff() : -1.0f);
  gl.Uniform1i(p.opaque, it.blend ? 0 : 1);
}

// Items [first, first + count) in one instanced draw.
void draw_instanced(const gl::Functions& gl, const DrawItem& it, std::size_t first, std::size_t count) {
  gl.BindVertexArray(it.mesh->vao);
  bind_instances(gl, first);
  gl.DrawElementsInstanced(
      GL_TRIANGLES, static_cast<GLsizei>(it.range.count), GL_UNSIGNED_INT,
      reinterpret_cast<const void*>(static_cast<std::uintptr_t>(it.range.first) * sizeof(std::uint32_t)),
      static_cast<GLsizei>(count));
}

}  // namespace

void draw_scene_items(const FrameContext& f, std::span<const DrawItem> items) {
  if (items.empty()) return;
  Device& dev = f.dev;
  const auto& gl = dev.gl;
  send_instances(dev, items);
  std::vector<const SceneProgram*> primed;  // each variant is primed on its first draw
  const SceneProgram* in_use = nullptr;
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LEQUAL);
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.CullFace(GL_BACK);
  for (std::size_t first = 0, next = 0; first < items.size(); first = next) {
    next = first + 1;
    while (next < items.size() && same_draw(items[first], items[next])) ++next;
    const DrawItem& it = items[first];
    const auto count = static_cast<GLsizei>(next - first);
    auto variant = dev.scene_program(bind_maps(dev, *it.material));
    if (!variant) continue;  // refused by the driver: logged once where it was built
    const SceneProgram& p = **variant;
    if (&p != in_use) {
      gl.UseProgram(p.id);
      if (std::find(primed.begin(), primed.end(), &p) == primed.end()) {
        primed.push_back(&p);
        prime(f, p);
      }
    }
    in_use = &p;
    set_material(gl, p, it);
    draw_instanced(gl, it, first, next - first);
    ++f.stats.draw_calls;
    f.stats.triangles += static_cast<std::size_t>(it.range.count / 3) * static_cast<std::size_t>(count);
  }
  gl.BindVertexArray(0);
  gl.DepthMask(GL_TRUE);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_CULL_FACE);
  gl.FrontFace(GL_CCW);
  gl.ActiveTexture(GL_TEXTURE0);
}

namespace {

// What the map would hold: the casters, where they are, and the light.
std::size_t shadow_key(const Device& dev, const std::vector<DrawItem>& casters, Vec3 dir) {
  std::size_t key = std::hash<float>()(dir.x) ^ (std::hash<float>()(dir.y) << 1) ^ (std::hash<float>()(dir.z) << 2);
  auto mix = [&key](std::size_t v) { key ^= v + 0x9e3779b97f4a7c15ull + (key << 6) + (key >> 2); };
  for (const DrawItem& it : casters) {
    mix(reinterpret_cast<std::uintptr_t>(it.mesh));
    mix(it.range.first);
    mix(it.range.count);
    mix(std::hash<float>()(it.material->get_float("_SideOffsetX")));
    if (it.cast_cutoff >= 0) {
      mix(it.material->revision());
      mix(reinterpret_cast<std::uintptr_t>(it.material->main_texture().get()));
    }
    const float* m = glm::value_ptr(it.model);
    for (int i = 0; i < 16; ++i) mix(std::hash<float>()(m[i]));
  }
  mix(dev.upload_serial());  // a deformed mesh keeps its buffers when its shape changes
  return key;
}

// The depth texture compared on lookup, and the framebuffer that draws into it.
void make_shadow_target(const gl::Functions& gl, ShadowMap& map) {
  gl.GenTextures(1, &map.texture);
  gl.BindTexture(GL_TEXTURE_2D, map.texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, ShadowMap::kSize, ShadowMap::kSize, 0, GL_DEPTH_COMPONENT,
                GL_UNSIGNED_INT, nullptr);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  gl.GenFramebuffers(1, &map.fbo);
  gl.BindFramebuffer(GL_FRAMEBUFFER, map.fbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, map.texture, 0);
  const GLenum none = GL_NONE;
  gl.DrawBuffers(1, &none);
  gl.ReadBuffer(GL_NONE);
}

// The light's view and box around the casters' bounds; sets the map's lookup transform and
// texel size, and answers the light's view-projection.
Mat4 fit_light_box(ShadowMap& map, const Bounds& box, Vec3 dir) {
  const Vec3 up = std::abs(dir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
  const float radius = glm::length(box.extents) + 0.01f;
  const Mat4 view = glm::lookAtLH(box.center - dir * (radius * 2), box.center, up);
  Vec3 lo(1e30f), hi(-1e30f);
  for (int i = 0; i < 8; ++i) {
    const Vec3 corner = box.center + box.extents * Vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
    const Vec3 v = Vec3(view * Vec4(corner, 1));
    lo = glm::min(lo, v);
    hi = glm::max(hi, v);
  }
  // A few texels of margin, so the filtered lookups near the edge still see the casters.
  const float side = std::max(hi.x - lo.x, hi.y - lo.y);
  const float margin = side * 4.0f / ShadowMap::kSize + 0.005f;
  lo -= Vec3(margin, margin, 0.05f);
  hi += Vec3(margin, margin, 0.05f);
  const Mat4 proj = glm::orthoLH_NO(lo.x, hi.x, lo.y, hi.y, lo.z, hi.z);
  const Mat4 light_vp = proj * view;
  const Mat4 to_unit = glm::translate(Mat4(1), Vec3(0.5f)) * glm::scale(Mat4(1), Vec3(0.5f));
  map.world_to_map = to_unit * light_vp;
  map.texel_world = std::max(hi.x - lo.x, hi.y - lo.y) / ShadowMap::kSize;
  return light_vp;
}

// Solid casters first, then the cut-outs: each program taken once.
void draw_casters(const FrameContext& f, std::vector<DrawItem>& casters, const Mat4& light_vp) {
  Device& dev = f.dev;
  const auto& gl = dev.gl;
  std::stable_partition(casters.begin(), casters.end(), [](const DrawItem& it) { return it.cast_cutoff < 0; });
  send_instances(dev, casters);
  const DepthProgram* in_use = nullptr;
  for (std::size_t first = 0, next = 0; first < casters.size(); first = next) {
    next = first + 1;
    while (next < casters.size() && same_draw(casters[first], casters[next])) ++next;
    const DrawItem& it = casters[first];
    const Material& m = *it.material;
    const bool cutout = it.cast_cutoff >= 0;
    const DepthProgram& p = cutout ? dev.cutout_depth_program : dev.depth_program;
    if (&p != in_use) {
      gl.UseProgram(p.id);
      gl.UniformMatrix4fv(p.view_proj, 1, GL_FALSE, glm::value_ptr(light_vp));
      in_use = &p;
    }
    if (cutout) {
      const Vec2 st = m.main_texture_scale(), off = m.main_texture_offset();
      gl.Uniform4f(p.uv_st, st.x, st.y, off.x, off.y);
      gl.Uniform1f(p.alpha, m.has_property(Material::main_color_property) ? m.color().a : 1.0f);
      gl.Uniform1f(p.cutoff, it.cast_cutoff);
      gl.ActiveTexture(GL_TEXTURE0 + unit::base);
      gl.BindTexture(GL_TEXTURE_2D, dev.texture(m.main_texture(), true));
    }
    gl.Uniform1f(p.side_offset_x, m.get_float("_SideOffsetX"));
    draw_instanced(gl, it, first, next - first);
    ++f.stats.shadow_draw_calls;
  }
}

}  // namespace

// The casters from the light's side: an orthographic box around their bounds, so that a
// 60 cm blind and a 6 m awning both fill the map. Drawn again only when a caster, a mesh or
// the light changed.
void draw_shadow_map(const FrameContext& f, std::span<const DrawItem> items, ShadowMap& map) {
  const auto& gl = f.dev.gl;
  std::vector<DrawItem> casters;
  Bounds box;
  bool any = false;
  for (const DrawItem& it : items) {
    if (!it.casts) continue;
    casters.push_back(it);
    if (!any) box = Bounds::from_min_max(it.bounds.min(), it.bounds.max());
    box.encapsulate(it.bounds.min());
    box.encapsulate(it.bounds.max());
    any = true;
  }
  map.valid = any && f.lighting.shadows;
  if (!map.valid) return;
  const Vec3 dir = -towards_light(f.lighting);
  map.casters = box;
  map.direction = dir;
  const std::size_t key = shadow_key(f.dev, casters, dir);
  if (map.fbo && key == map.drawn_key) return;
  if (!map.texture) make_shadow_target(gl, map);
  const Mat4 light_vp = fit_light_box(map, box, dir);
  map.drawn_key = key;

  GLint previous_fbo = 0;
  gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_fbo);
  gl.BindFramebuffer(GL_FRAMEBUFFER, map.fbo);
  gl.Viewport(0, 0, ShadowMap::kSize, ShadowMap::kSize);
  gl.DepthRange(0.0, 1.0);
  gl.DepthMask(GL_TRUE);
  gl.Clear(GL_DEPTH_BUFFER_BIT);
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LESS);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_CULL_FACE);  // thin parts (fabric, slats) cast from either side
  gl.Enable(GL_POLYGON_OFFSET_FILL);
  gl.PolygonOffset(1.5f, 2.0f);
  draw_casters(f, casters, light_vp);
  gl.BindVertexArray(0);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.Disable(GL_POLYGON_OFFSET_FILL);
  gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_fbo));
  gl.Viewport(0, 0, f.width, f.height);
}

}  // namespace sv::gfx_detail
