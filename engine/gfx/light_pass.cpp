// The light that is not a draw of the scene's own: the image-based light's textures, and the
// shadow catcher over the camera picture (the key light's shadow and the contact shadows).
#include <algorithm>
#include <array>
#include <optional>

#include <glm/gtc/type_ptr.hpp>

#include "engine/ar/polygon.h"
#include "engine/ar/tracking.h"
#include "engine/gfx/passes.h"

namespace sv::gfx_detail {
namespace {

constexpr int kBrdfSize = 32;

// How dark the key light's shadow and a contact shadow make the picture at most.
constexpr float kShadowStrength = 0.55f;
constexpr float kContactStrength = 0.6f;
// Planes the catcher lies on are lifted this far along their normal, above the backdrop's
// surfaces and the regions on them (a millimetre), below the plane visualisation.
constexpr float kCatcherLift = 0.0015f;
// A part meets a plane when its box comes this close to it.
constexpr float kTouching = 0.03f;
constexpr std::size_t kMaxBoxes = 8;
constexpr float kNarrow = 0.35f;

}  // namespace

std::optional<std::array<int, 4>> shadow_scissor(const FrameContext& f, const std::vector<std::pair<Vec3, Vec3>>& planes,
                                                 const std::vector<ContactBox>& boxes) {
  std::vector<Vec3> points;
  auto corners = [&points](Vec3 lo, Vec3 hi) {
    for (int i = 0; i < 8; ++i) points.emplace_back(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
  };
  for (const ContactBox& b : boxes) corners(b.min - Vec3(b.reach), b.max + Vec3(b.reach));
  if (f.shadow && f.shadow->valid) {
    const std::size_t first = points.size();
    corners(f.shadow->casters.min(), f.shadow->casters.max());
    const std::size_t last = points.size();
    const Vec3 dir = f.shadow->direction;
    for (const auto& [point, normal] : planes) {
      const float den = glm::dot(dir, normal);
      for (std::size_t i = first; i < last; ++i) {
        const float t = std::abs(den) > 1e-4f ? glm::dot(point - points[i], normal) / den : -1.0f;
        // A shadow reaching further than this across a plane is too faint to bound.
        if (t > 40.0f) return std::nullopt;
        if (t > 0) points.push_back(points[i] + dir * t);
      }
    }
  }
  if (points.empty()) return std::nullopt;
  const Mat4 vp = f.camera.projection * f.camera.view;
  Vec2 lo(1e30f), hi(-1e30f);
  for (const Vec3& p : points) {
    const Vec4 c = vp * Vec4(p, 1);
    if (c.w <= 1e-4f) return std::nullopt;  // behind the camera: its picture is no guide
    const Vec2 ndc = Vec2(c) / c.w;
    lo = glm::min(lo, ndc);
    hi = glm::max(hi, ndc);
  }
  const auto px = [](float ndc, int size) { return (ndc * 0.5f + 0.5f) * static_cast<float>(size); };
  const int x0 = std::clamp(static_cast<int>(px(lo.x, f.width)) - 4, 0, f.width);
  const int y0 = std::clamp(static_cast<int>(px(lo.y, f.height)) - 4, 0, f.height);
  const int x1 = std::clamp(static_cast<int>(px(hi.x, f.width)) + 5, 0, f.width);
  const int y1 = std::clamp(static_cast<int>(px(hi.y, f.height)) + 5, 0, f.height);
  return std::array<int, 4>{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void upload_image_light(Device& dev, const PrefilteredEnvironment& env, ImageLight& out) {
  const auto& gl = dev.gl;
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (!out.brdf) {
    const std::vector<float> table = brdf_table(kBrdfSize);
    gl.GenTextures(1, &out.brdf);
    gl.BindTexture(GL_TEXTURE_2D, out.brdf);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RG16F, kBrdfSize, kBrdfSize, 0, GL_RG, GL_FLOAT, table.data());
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  if (!out.cube) gl.GenTextures(1, &out.cube);
  gl.BindTexture(GL_TEXTURE_CUBE_MAP, out.cube);
  for (int l = 0; l < PrefilteredEnvironment::kLevels; ++l) {
    const int n = PrefilteredEnvironment::kSize >> l;
    for (int f = 0; f < 6; ++f)
      gl.TexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(f), l, GL_RGB16F, n, n, 0, GL_RGB, GL_FLOAT,
                    env.levels[l][f].data());
  }
  gl.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, PrefilteredEnvironment::kLevels - 1);
  gl.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  for (GLenum w : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    gl.TexParameteri(GL_TEXTURE_CUBE_MAP, w, GL_CLAMP_TO_EDGE);
  gl.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
  out.lods = PrefilteredEnvironment::kLevels - 1;
  out.sh = env.sh;
}

void release_image_light(Device& dev, ImageLight& light) {
  if (light.cube) dev.gl.DeleteTextures(1, &light.cube);
  if (light.brdf) dev.gl.DeleteTextures(1, &light.brdf);
  light = ImageLight{};
}

void release_shadow_map(Device& dev, ShadowMap& map) {
  if (map.fbo) dev.gl.DeleteFramebuffers(1, &map.fbo);
  if (map.texture) dev.gl.DeleteTextures(1, &map.texture);
  map = ShadowMap{};
}

CatcherGeometry catcher_geometry(const ArTracking* tracking, const std::vector<BackdropSurface>& backdrop) {
  CatcherGeometry out;
  auto add = [&out](const Pose& pose, const std::vector<Vec2>& outline) {
    if (outline.size() < 3) return;
    const Vec3 n = glm::normalize(pose.up());
    for (std::uint32_t i : triangulate_polygon(outline)) {
      const Vec2& v = outline[i];
      out.positions.push_back(pose.to_world(Vec3(v.x, 0, v.y)) + n * kCatcherLift);
      out.normals.push_back(n);
    }
    out.planes.emplace_back(pose.position, n);
  };
  if (tracking && !tracking->planes().empty()) {
    for (const ArPlane& p : tracking->planes()) add(p.pose, p.outline);
  } else {
    for (const BackdropSurface& s : backdrop)
      if (s.layer == 0) add(s.pose, s.outline);
  }
  return out;
}

std::vector<ContactBox> contact_boxes(std::span<const DrawItem> items, const CatcherGeometry& planes) {
  struct Candidate {
    ContactBox box;
    float volume;
  };
  std::vector<Candidate> found;
  for (const DrawItem& it : items) {
    if (!it.casts) continue;
    const Vec3 lo = it.bounds.min(), hi = it.bounds.max();
    const Vec3 size = hi - lo;
    bool meets = false;
    for (const auto& [point, normal] : planes.planes) {
      float near = 1e30f;
      for (int i = 0; i < 8; ++i) {
        const Vec3 c(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
        near = std::min(near, glm::dot(c - point, normal));
      }
      // It rests on the plane's front, along a narrow footprint (a post, a rail, a bracket,
      // a cassette's edge): a wide box against a wall is a panel whose box says little about
      // where it really touches, and it hides its own contact anyway.
      const Vec3 a = glm::abs(normal);
      const float across = a.x > 0.7f ? std::min(size.y, size.z) : a.y > 0.7f ? std::min(size.x, size.z)
                                                                              : std::min(size.x, size.y);
      if (std::abs(near) < kTouching && across <= kNarrow) meets = true;
    }
    if (!meets) continue;
    ContactBox b{lo, hi, std::clamp(0.5f * std::min({size.x, size.y, size.z}) + 0.05f, 0.05f, 0.15f)};
    const bool same = std::any_of(found.begin(), found.end(), [&](const Candidate& c) {
      return glm::all(glm::equal(c.box.min, b.min)) && glm::all(glm::equal(c.box.max, b.max));
    });
    if (!same) found.push_back({b, size.x * size.y * size.z});
  }
  // The largest parts first: a post standing on the floor rather than a screw on it.
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.volume > b.volume; });
  std::vector<ContactBox> out;
  for (std::size_t i = 0; i < found.size() && i < kMaxBoxes; ++i) out.push_back(found[i].box);
  return out;
}

void set_picture_shadow(const FrameContext& f, const PictureShadowUniforms& u, const std::vector<ContactBox>& boxes) {
  const auto& gl = f.dev.gl;
  set_shadow_uniforms(f, u.light_view_proj, u.shadow_offset, u.shadows);
  gl.Uniform1f(u.shadow_strength, kShadowStrength);
  gl.Uniform1f(u.contact_strength, kContactStrength);
  std::vector<float> lo, hi, reach;
  for (const ContactBox& b : boxes) {
    lo.insert(lo.end(), {b.min.x, b.min.y, b.min.z});
    hi.insert(hi.end(), {b.max.x, b.max.y, b.max.z});
    reach.push_back(b.reach);
  }
  const auto n = f.lighting.shadows ? static_cast<GLsizei>(boxes.size()) : 0;
  gl.Uniform1i(u.boxes, n);
  if (n > 0) {
    gl.Uniform3fv(u.box_min, n, lo.data());
    gl.Uniform3fv(u.box_max, n, hi.data());
    gl.Uniform1fv(u.box_reach, n, reach.data());
  }
}

void draw_catcher(const FrameContext& f, const CatcherGeometry& geometry, const std::vector<ContactBox>& boxes,
                  FlatBuffers& buffers) {
  const bool key = f.shadow && f.shadow->valid;
  if (geometry.positions.empty() || !f.lighting.shadows || (!key && boxes.empty())) return;
  const auto& gl = f.dev.gl;
  if (!buffers.vao) {
    gl.GenVertexArrays(1, &buffers.vao);
    gl.GenBuffers(1, &buffers.vbo);
    gl.BindVertexArray(buffers.vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
    gl.EnableVertexAttribArray(0);
    gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 2 * sizeof(Vec3), nullptr);
    gl.EnableVertexAttribArray(1);
    gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 2 * sizeof(Vec3), reinterpret_cast<const void*>(sizeof(Vec3)));
  }
  std::vector<Vec3> interleaved;
  interleaved.reserve(geometry.positions.size() * 2);
  for (std::size_t i = 0; i < geometry.positions.size(); ++i) {
    interleaved.push_back(geometry.positions[i]);
    interleaved.push_back(geometry.normals[i]);
  }
  gl.BindVertexArray(buffers.vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * sizeof(Vec3)), interleaved.data(),
                GL_STREAM_DRAW);

  const CatcherProgram& p = f.dev.catcher_program;
  gl.UseProgram(p.id);
  const Mat4 vp = f.camera.projection * f.camera.view;
  gl.UniformMatrix4fv(p.view_proj, 1, GL_FALSE, glm::value_ptr(vp));
  Vec3 to_light = -f.lighting.direction;
  to_light = glm::length(to_light) > 1e-6f ? glm::normalize(to_light) : Vec3(0, 1, 0);
  gl.Uniform3f(p.light_dir, to_light.x, to_light.y, to_light.z);
  set_picture_shadow(f, p.shadow, boxes);
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LEQUAL);
  gl.DepthMask(GL_FALSE);
  gl.Enable(GL_BLEND);
  // The alpha takes the shadow too: over a transparent target (the browser's AR layer, which
  // it lays over the camera picture itself) the shadow is the frame's only trace of it.
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.Disable(GL_CULL_FACE);
  // On a CPU rasteriser every covered sample costs: only where a shadow can fall.
  const auto scissor = shadow_scissor(f, geometry.planes, boxes);
  if (scissor) {
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor((*scissor)[0], (*scissor)[1], (*scissor)[2], (*scissor)[3]);
  }
  gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(geometry.positions.size()));
  ++f.stats.draw_calls;
  gl.Disable(GL_SCISSOR_TEST);
  gl.DepthMask(GL_TRUE);
  gl.Disable(GL_BLEND);
  gl.BindVertexArray(0);
  gl.ActiveTexture(GL_TEXTURE0);
}

}  // namespace sv::gfx_detail
