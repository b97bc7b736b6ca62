/*
 * Builds the GL programs and keeps GPU copies of the meshes, deformed meshes and textures that
 * draw code asks for. init() runs first, with the GL context current, since later calls use its
 * programs, white texture and size limit. A request finds its cache entry, compares owner and
 * revision with what was last sent, uploads again only on a difference, and stamps the entry with
 * the frame counter. end_frame() advances that counter and frees entries whose resource is gone or
 * whose stamp is old, so what a request returned should be asked for again each frame.
 */
#include "engine/gfx/device.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <meshoptimizer.h>

#include "engine/core/log.h"
#include "engine/gfx/shaders.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

namespace sv::gfx_detail {
namespace {

// Frames an unused upload is kept (a hidden model that comes back soon is not re-sent).
constexpr std::uint64_t kKeepFrames = 300;

// Returns a shader the caller must delete; on failure it is deleted here, and the error carries
// the driver's log with `what` and the stage to tell which source it was.
Result<GLuint> compile(const gl::Functions& gl, GLenum type, const char* source, const char* what) {
  GLuint s = gl.CreateShader(type);
  gl.ShaderSource(s, 1, &source, nullptr);
  gl.CompileShader(s);
  GLint ok = 0;
  gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    gl.GetShaderInfoLog(s, sizeof log - 1, nullptr, log);
    gl.DeleteShader(s);
    return make_error(ErrorKind::invalid, std::string("gfx: ") + what + (type == GL_VERTEX_SHADER ? " vertex" : " fragment") +
                                              " shader does not compile: " + log);
  }
  return s;
}

// Area-weighted vertex normals, for meshes that come without them.
std::vector<Vec3> normals_from_triangles(const std::vector<Vec3>& positions, const Mesh& topology) {
  std::vector<Vec3> n(positions.size(), Vec3(0));
  for (std::size_t s = 0; s < topology.submesh_count(); ++s) {
    const auto& idx = topology.indices(s);
    for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
      std::uint32_t a = idx[i], b = idx[i + 1], c = idx[i + 2];
      if (a >= positions.size() || b >= positions.size() || c >= positions.size()) continue;
      // The cross product's length is twice the triangle's area, and it is summed unnormalised, so
      // that large triangles count for more: legs of 1 and 2 at a right angle add a vector of
      // length 2.
      Vec3 f = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
      n[a] += f, n[b] += f, n[c] += f;
    }
  }
  for (Vec3& v : n) {
    // A vertex that no triangle uses, or whose triangles cancel out, has a sum near zero; it gets
    // straight up instead of a division by zero.
    float l = glm::length(v);
    v = l > 1e-12f ? v / l : Vec3(0, 1, 0);
  }
  return n;
}

// The next mipmap level: each texel the mean of (up to) 2 x 2 texels. Empty after 1 x 1.
Image half_size(const Image& src) {
  if (src.width <= 1 && src.height <= 1) return Image();
  // Each side halves on its own and stops at 1: an 8 x 2 image goes to 4 x 1, 2 x 1, 1 x 1 and
  // then empty, which ends the loop in texture(). Once a side is 1, the clamps below read its one
  // row or column twice and the mean stays right.
  const int w = std::max(src.width / 2, 1), h = std::max(src.height / 2, 1);
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int x0 = std::min(2 * x, src.width - 1), x1 = std::min(2 * x + 1, src.width - 1);
      const int y0 = std::min(2 * y, src.height - 1), y1 = std::min(2 * y + 1, src.height - 1);
      const std::uint8_t *a = src.at(x0, y0), *b = src.at(x1, y0), *c = src.at(x0, y1), *d = src.at(x1, y1);
      std::uint8_t* o = out.at(x, y);
      // Adding 2 rounds to the nearest value: 10, 10, 11, 11 sum to 42, and 44 / 4 gives 11.
      for (int k = 0; k < 4; ++k) o[k] = static_cast<std::uint8_t>((a[k] + b[k] + c[k] + d[k] + 2) / 4);
    }
  return out;
}

}  // namespace

Result<GLuint> build_program(const gl::Functions& gl, const char* what) { return build_program(gl, shader_source(what)); }

Result<GLuint> build_program(const gl::Functions& gl, const ShaderSource& src) {
  const char* what = src.name;
  const std::string vertex = with_dialect(src.vertex, GlslDialect::desktop_330);
  const std::string fragment = with_dialect(src.fragment, GlslDialect::desktop_330);
  auto vs = compile(gl, GL_VERTEX_SHADER, vertex.c_str(), what);
  if (!vs) return vs.error();
  auto fs = compile(gl, GL_FRAGMENT_SHADER, fragment.c_str(), what);
  if (!fs) {
    gl.DeleteShader(*vs);
    return fs.error();
  }
  GLuint p = gl.CreateProgram();
  gl.AttachShader(p, *vs);
  gl.AttachShader(p, *fs);
  gl.LinkProgram(p);
  // GL keeps an attached shader until its program goes, so both can be let go before the link
  // result is known, and neither outcome leaks them.
  gl.DeleteShader(*vs);
  gl.DeleteShader(*fs);
  GLint ok = 0;
  gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    gl.GetProgramInfoLog(p, sizeof log - 1, nullptr, log);
    gl.DeleteProgram(p);
    return make_error(ErrorKind::invalid, std::string("gfx: ") + what + " program does not link: " + log);
  }
  return p;
}

// Needs the GL context to be current. It also copes with an init() that stopped halfway: names
// still 0 are skipped, and GL ignores a 0 in the deletes that do not test for it, such as that of
// a refused scene program.
Device::~Device() {
  for (auto& [k, e] : meshes_) release(e.gpu);
  for (auto& [k, e] : deformed_) release(e.gpu);
  for (auto* cache : {&textures_, &srgb_textures_})
    for (auto& [k, e] : *cache) gl.DeleteTextures(1, &e.id);
  if (white_) gl.DeleteTextures(1, &white_);
  if (instance_buffer) gl.DeleteBuffers(1, &instance_buffer);
  for (auto& [k, program] : scene_programs_) gl.DeleteProgram(program.id);
  for (GLuint p : {depth_program.id, cutout_depth_program.id, backdrop_program.id, catcher_program.id, flat_program.id,
                   ui_program.id})
    if (p) gl.DeleteProgram(p);
}

namespace {

GLint at(const gl::Functions& gl, GLuint p, const char* name) { return gl.GetUniformLocation(p, name); }

// Sampler units are program state, so setting them once after linking is enough. Names the program
// lacks give -1 and are skipped, which lets one table serve different programs. No program is in
// use afterwards, so a caller must bind its own again.
void set_units(const gl::Functions& gl, GLuint p) {
  gl.UseProgram(p);
  const std::pair<const char*, int> samplers[] = {
      {"u_base_tex", unit::base},         {"u_mr_tex", unit::metallic_roughness}, {"u_normal_tex", unit::normal},
      {"u_occlusion_tex", unit::occlusion}, {"u_emissive_tex", unit::emissive}, {"u_env", unit::environment},
      {"u_brdf_lut", unit::brdf},         {"u_shadow_map", unit::shadow},         {"u_tex", 0}};
  for (auto [name, u] : samplers)
    if (GLint l = at(gl, p, name); l >= 0) gl.Uniform1i(l, u);
  gl.UseProgram(0);
}

PictureShadowUniforms picture_shadow_uniforms(const gl::Functions& gl, GLuint p) {
  PictureShadowUniforms u;
  u.light_view_proj = at(gl, p, "u_light_view_proj");
  u.shadow_offset = at(gl, p, "u_shadow_offset");
  u.shadows = at(gl, p, "u_shadows");
  u.shadow_strength = at(gl, p, "u_shadow_strength");
  u.contact_strength = at(gl, p, "u_contact_strength");
  u.boxes = at(gl, p, "u_boxes");
  u.box_min = at(gl, p, "u_box_min");
  u.box_max = at(gl, p, "u_box_max");
  u.box_reach = at(gl, p, "u_box_reach");
  return u;
}

}  // namespace

// Built on first request, then found by its feature bits; id 0 marks a variant that was refused.
// The first refusal returns the driver's error, later ones a short fixed one. The pointer stays
// good as the map grows, because unordered_map does not move its elements.
Result<const SceneProgram*> Device::scene_program(int features) {
  if (auto it = scene_programs_.find(features); it != scene_programs_.end()) {
    if (!it->second.id) return make_error(ErrorKind::invalid, "gfx: scene program refused");
    return &it->second;
  }
  auto sp = build_program(gl, scene_source(features));
  if (!sp) {
    // Kept as refused, so that its draws are skipped without building it again each frame.
    log_error(sp.error().message);
    scene_programs_[features] = SceneProgram{};
    return sp.error();
  }
  SceneProgram& m = scene_programs_[features];
  const GLuint p = m.id = *sp;
  m.view_proj = at(gl, p, "u_view_proj");
  m.side_offset_x = at(gl, p, "u_side_offset_x");
  m.uv_st = at(gl, p, "u_uv_st");
  m.light_view_proj = at(gl, p, "u_light_view_proj");
  m.shadow_offset = at(gl, p, "u_shadow_offset");
  m.shadows = at(gl, p, "u_shadows");
  m.color = at(gl, p, "u_color");
  m.metallic = at(gl, p, "u_metallic");
  m.roughness = at(gl, p, "u_roughness");
  m.normal_scale = at(gl, p, "u_normal_scale");
  m.occlusion_strength = at(gl, p, "u_occlusion_strength");
  m.emission = at(gl, p, "u_emission");
  m.cutoff = at(gl, p, "u_cutoff");
  m.opaque = at(gl, p, "u_opaque");
  m.camera = at(gl, p, "u_camera");
  m.light_dir = at(gl, p, "u_light_dir");
  m.light_color = at(gl, p, "u_light_color");
  m.sh = at(gl, p, "u_sh");
  m.env_scale = at(gl, p, "u_env_scale");
  m.env_lods = at(gl, p, "u_env_lods");
  m.exposure = at(gl, p, "u_exposure");
  set_units(gl, p);
  return &m;
}

// Stops at the first program that fails and returns its error; what was built by then stays in the
// members for the destructor to delete.
Result<void> Device::init() {
  // The variant with every feature, so that a shader the driver refuses shows at start.
  if (auto all = scene_program(scene::all_maps | scene::alpha_mask); !all) return all.error();
  gl.GenBuffers(1, &instance_buffer);
  auto dp = build_program(gl, "shadow");
  if (!dp) return dp.error();
  // Filled in the order of DepthProgram's fields, so a field added in the middle would shift
  // these. uv_st, alpha and cutoff are not given and stay -1.
  depth_program = {*dp, at(gl, *dp, "u_view_proj"), at(gl, *dp, "u_side_offset_x")};
  auto cdp = build_program(gl, "shadow_cutout");
  if (!cdp) return cdp.error();
  cutout_depth_program = {*cdp,
                          at(gl, *cdp, "u_view_proj"),
                          at(gl, *cdp, "u_side_offset_x"),
                          at(gl, *cdp, "u_uv_st"),
                          at(gl, *cdp, "u_alpha"),
                          at(gl, *cdp, "u_cutoff")};
  set_units(gl, *cdp);
  auto bp = build_program(gl, "backdrop");
  if (!bp) return bp.error();
  backdrop_program = {*bp,
                      at(gl, *bp, "u_mvp"),
                      at(gl, *bp, "u_uv_st"),
                      at(gl, *bp, "u_light_dir"),
                      at(gl, *bp, "u_color"),
                      at(gl, *bp, "u_light_color"),
                      at(gl, *bp, "u_ambient"),
                      picture_shadow_uniforms(gl, *bp)};
  set_units(gl, *bp);
  auto cp = build_program(gl, "catcher");
  if (!cp) return cp.error();
  {
    CatcherProgram& m = catcher_program;
    const GLuint p = m.id = *cp;
    m.view_proj = at(gl, p, "u_view_proj");
    m.light_dir = at(gl, p, "u_light_dir");
    m.shadow = picture_shadow_uniforms(gl, p);
    set_units(gl, p);
  }

  auto fp = build_program(gl, "flat");
  if (!fp) return fp.error();
  flat_program.id = *fp;
  flat_program.view_proj = gl.GetUniformLocation(*fp, "u_view_proj");
  flat_program.color = gl.GetUniformLocation(*fp, "u_color");
  flat_program.point_size = gl.GetUniformLocation(*fp, "u_point_size");

  auto up = build_program(gl, "interface");
  if (!up) return up.error();
  ui_program.id = *up;
  ui_program.target = gl.GetUniformLocation(*up, "u_target");
  ui_program.tex = gl.GetUniformLocation(*up, "u_tex");
  ui_program.alpha_only = gl.GetUniformLocation(*up, "u_alpha_only");

  // 255 reads as 1.0 with and without sRGB decoding, so this one texture can stand in for both
  // kinds that texture() returns.
  const std::uint8_t white[4] = {255, 255, 255, 255};
  gl.GenTextures(1, &white_);
  gl.BindTexture(GL_TEXTURE_2D, white_);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Until this is read the limit is 0, and texture() would answer white for an image of any size.
  gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size);
  return {};
}

// A nonzero vao is the mark that the buffers exist too. The vertex array records buffer names and
// layouts, not contents, so send() can refill the buffers later without setting up the attributes
// again.
void Device::ensure_buffers(GpuMesh& m) {
  if (m.vao) return;
  gl.GenVertexArrays(1, &m.vao);
  GLuint b[4];
  gl.GenBuffers(4, b);
  m.positions = b[0], m.normals = b[1], m.uvs = b[2], m.indices = b[3];
  gl.BindVertexArray(m.vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, m.positions);
  gl.EnableVertexAttribArray(0);
  gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3), nullptr);
  gl.BindBuffer(GL_ARRAY_BUFFER, m.normals);
  gl.EnableVertexAttribArray(1);
  gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3), nullptr);
  gl.BindBuffer(GL_ARRAY_BUFFER, m.uvs);
  gl.EnableVertexAttribArray(2);
  gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vec2), nullptr);
  // The index buffer binding belongs to the vertex array, so it must be made while m.vao is still
  // bound.
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
  gl.BindVertexArray(0);
}

// Leaves an empty GpuMesh, so a second call does nothing, and ensure_buffers() makes new names if
// the object is used again.
void Device::release(GpuMesh& m) {
  if (!m.vao) return;
  GLuint b[4] = {m.positions, m.normals, m.uvs, m.indices};
  gl.DeleteBuffers(4, b);
  gl.DeleteVertexArrays(1, &m.vao);
  m = GpuMesh{};
}

// Sends vertex data. Whatever does not fit is mended rather than trusted: missing normals are
// computed, missing uvs are zero, and triangles with an index out of range are dropped, so a
// broken mesh draws what it can and never reads outside its buffers.
void Device::send(GpuMesh& m, const std::vector<Vec3>& positions, const std::vector<Vec3>& normals, bool lods,
                  const std::vector<Vec2>& uvs, const Mesh& topology, bool with_topology) {
  // When with_topology is false only positions and normals are replaced; uvs, indices, submeshes
  // and levels remain from an earlier call, which must have sent them for the same mesh.
  ensure_buffers(m);
  const std::size_t n = positions.size();
  // Otherwise the index buffer bound further down would replace the one recorded in whichever
  // vertex array was left bound.
  gl.BindVertexArray(0);
  gl.BindBuffer(GL_ARRAY_BUFFER, m.positions);
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(Vec3)), positions.data(), GL_DYNAMIC_DRAW);
  gl.BindBuffer(GL_ARRAY_BUFFER, m.normals);
  if (normals.size() == n) {
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(Vec3)), normals.data(), GL_DYNAMIC_DRAW);
  } else {
    // Made from the positions passed in, not the mesh's own, so a deformed shape gets normals that
    // match it.
    std::vector<Vec3> made = normals_from_triangles(positions, topology);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(Vec3)), made.data(), GL_DYNAMIC_DRAW);
  }
  if (with_topology) {
    gl.BindBuffer(GL_ARRAY_BUFFER, m.uvs);
    if (uvs.size() == n) {
      gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(Vec2)), uvs.data(), GL_STATIC_DRAW);
    } else {
      std::vector<Vec2> fixed(n, Vec2(0));
      std::copy_n(uvs.begin(), std::min(uvs.size(), n), fixed.begin());
      gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(Vec2)), fixed.data(), GL_STATIC_DRAW);
    }
    std::vector<std::uint32_t> all;
    m.submeshes.clear();
    for (std::size_t s = 0; s < topology.submesh_count(); ++s) {
      const auto& idx = topology.indices(s);
      // Ranges are counted after the filter. If submesh 0 keeps 300 indices and submesh 1 has 7
      // with one bad triangle, the second range is {300, 3}. A submesh with nothing left still
      // gets a range, so submesh numbers keep matching the mesh's.
      GpuMesh::Range r{static_cast<std::uint32_t>(all.size()), 0};
      for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
        if (idx[i] < n && idx[i + 1] < n && idx[i + 2] < n) all.insert(all.end(), {idx[i], idx[i + 1], idx[i + 2]});
      r.count = static_cast<std::uint32_t>(all.size()) - r.first;
      m.submeshes.push_back(r);
    }
    // One list per submesh even without levels, so lods[s] can be indexed like submeshes[s];
    // levels of an earlier upload are cleared too.
    m.lods.assign(m.submeshes.size(), {});
    if (lods) add_lods(m, positions, all);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(all.size() * sizeof(std::uint32_t)), all.data(),
                  GL_STATIC_DRAW);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  m.vertex_count = n;
  ++uploads_;
  if (stats) ++stats->mesh_uploads;
}

namespace {

// Levels of detail are worth their memory only for meshes of some size; the relative errors
// (of the mesh's extent) each level may reach, finest first.
constexpr std::uint32_t kLodMinTriangles = 256;
constexpr float kLodErrors[] = {0.0005f, 0.002f, 0.008f};

}  // namespace

// Tries each submesh at growing error limits and appends the results after all the full indices,
// which keeps the ranges already in m.submeshes valid. The levels use the same vertices, so no
// vertex data is added. There must be at least one position, since positions[0] is read; mesh()
// turns empty meshes away before it asks for levels.
void Device::add_lods(GpuMesh& m, const std::vector<Vec3>& positions, std::vector<std::uint32_t>& all) {
  // The simplifier's errors are relative to the mesh's extent; this factor turns them into mesh
  // units for Lod::error.
  const float scale = meshopt_simplifyScale(&positions[0].x, positions.size(), sizeof(Vec3));
  std::vector<std::uint32_t> out;
  for (std::size_t s = 0; s < m.submeshes.size(); ++s) {
    const GpuMesh::Range full = m.submeshes[s];
    if (full.count / 3 < kLodMinTriangles) continue;
    // Size of the last level kept, at first the full submesh. A new level may have at most three
    // quarters of it: after 3000 indices, 2400 is refused (9600 > 9000) and 2250 is taken. A
    // refusal leaves this as it is, so the next, coarser try is held against the same size.
    std::uint32_t last = full.count;
    for (float target : kLodErrors) {
      out.resize(full.count);
      float error = 0;
      // Copied out first: `all` grows below.
      const std::vector<std::uint32_t> source(all.begin() + full.first, all.begin() + full.first + full.count);
      // The target count of 0 leaves the error limit alone to stop it. Each level starts from the
      // full submesh, not from the level before, so its error is measured against the full
      // surface.
      const std::size_t n = meshopt_simplify(out.data(), source.data(), source.size(), &positions[0].x,
                                             positions.size(), sizeof(Vec3), 0, target, 0, &error);
      // A level that hardly saves anything is not one.
      if (n == 0 || n * 4 > static_cast<std::size_t>(last) * 3) continue;
      GpuMesh::Lod lod;
      lod.range = {static_cast<std::uint32_t>(all.size()), static_cast<std::uint32_t>(n)};
      lod.error = error * scale;
      all.insert(all.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
      m.lods[s].push_back(lod);
      last = static_cast<std::uint32_t>(n);
    }
  }
}

// A temporary Mesh carries the triangles, because send() reads them from one. The result is in no
// cache: end_frame() and the destructor do not free it, and each call sends everything again.
void Device::upload_static(GpuMesh& m, const std::vector<Vec3>& positions, const std::vector<Vec3>& normals,
                           const std::vector<Vec2>& uvs, const std::vector<std::uint32_t>& indices) {
  Mesh topology;
  topology.set_positions(positions);
  topology.set_indices(indices);
  send(m, positions, normals, false, uvs, topology, true);
}

// The pointer refers to the cache entry: it survives other meshes being added, but not the
// end_frame() that drops the entry, and a later call may refill the same GpuMesh in place.
const GpuMesh* Device::mesh(const std::shared_ptr<Mesh>& mesh) {
  if (!mesh || mesh->vertex_count() == 0) return nullptr;
  MeshEntry& e = meshes_[mesh.get()];
  // An expired owner means another mesh now lives at this address: upload afresh.
  const bool same = !e.owner.expired() && e.owner.lock() == mesh;
  if (!same || e.revision != mesh->revision() || !e.gpu.vao) {
    e.owner = mesh;
    e.revision = mesh->revision();
    send(e.gpu, mesh->positions(), mesh->normals(), true, mesh->uvs(), *mesh, true);
  }
  e.last_used = frame_;
  return &e.gpu;
}

const GpuMesh* Device::deformed(const BlendShapeRenderer& r) {
  const std::shared_ptr<Mesh>& mesh = r.shared_mesh();
  if (!mesh || mesh->vertex_count() == 0) return nullptr;
  // Renderers of one mesh at the same weights (a blind's slats) share one upload, so that
  // they are drawn as instances of one draw.
  std::vector<float> weights = r.blend_shape_weights();
  while (!weights.empty() && weights.back() == 0.0f) weights.pop_back();
  // Trailing zeros are cut so that equal shapes give equal keys: {0.5, 0, 0} and {0.5} both become
  // {0.5}. The revision makes old keys miss once the mesh has changed.
  ShapeKey key{mesh.get(), mesh->revision(), std::move(weights)};
  if (auto shared = shapes_.find(key); shared != shapes_.end()) {
    auto owner = deformed_.find(shared->second);
    // shapes_ may lag behind deformed_: the renderer it names may have been dropped, or have sent
    // another shape into the same buffers since. The entry's own record is therefore checked
    // before its upload is shared.
    if (owner != deformed_.end() && owner->second.shape == key && owner->second.mesh.lock() == mesh &&
        owner->second.gpu.vao) {
      // Stamps the owner's entry, so a shared upload stays as long as some renderer draws it, even
      // if the owner itself is hidden.
      owner->second.last_used = frame_;
      return &owner->second.gpu;
    }
  }
  DeformEntry& e = deformed_[r.instance_id()];
  const bool same_mesh = !e.mesh.expired() && e.mesh.lock() == mesh && e.mesh_revision == mesh->revision();
  const std::uint64_t deform = r.deform_revision();
  if (!same_mesh || deform != e.deform_revision || !e.gpu.vao) {
    const DeformedMesh& d = r.deformed();
    // Topology (uvs, triangles) only goes again when the mesh itself changed.
    send(e.gpu, d.positions, d.normals, false, mesh->uvs(), *mesh, !(same_mesh && e.gpu.vao));
    e.mesh = mesh;
    e.mesh_revision = mesh->revision();
    e.deform_revision = deform;
  }
  e.last_used = frame_;
  // Copied here because the next line moves the key away.
  e.shape = key;
  shapes_[std::move(key)] = r.instance_id();
  return &e.gpu;
}

GLuint Device::texture(const std::shared_ptr<Texture>& texture, bool srgb) {
  if (!texture || !texture->image) return white_;
  const Image& img = *texture->image;
  // TexImage2D reads width * height * 4 bytes, 16 for a 2 x 2 image, so a pixel array of another
  // size must not get past here.
  if (img.empty() || img.pixels.size() != static_cast<std::size_t>(img.width) * img.height * 4) return white_;
  if (img.width > max_texture_size || img.height > max_texture_size) {
    log_warning("gfx: texture " + texture->name + " is larger than the driver's limit; drawn white");
    return white_;
  }
  TextureEntry& e = (srgb ? srgb_textures_ : textures_)[texture.get()];
  const GLint format = srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
  const bool same = !e.owner.expired() && e.owner.lock() == texture;
  // The wrap modes are set together with the upload, so a change of repeat sends the texture again
  // just as changed pixels do.
  if (!same || !e.id || e.revision != texture->revision || e.image != &img || e.repeat != texture->repeat || e.repeat_v != texture->repeat_v) {
    if (!e.id) gl.GenTextures(1, &e.id);
    e.owner = texture;
    e.revision = texture->revision;
    e.image = &img;
    e.repeat = texture->repeat;
    e.repeat_v = texture->repeat_v;
    gl.BindTexture(GL_TEXTURE_2D, e.id);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Mipmaps are made here rather than by glGenerateMipmap: on llvmpipe, binding a texture
    // whose levels glGenerateMipmap made flushes and waits for everything drawn so far, every
    // frame (2-10 ms a frame here).
    gl.TexImage2D(GL_TEXTURE_2D, 0, format, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
    int levels = 1;
    for (Image level = half_size(img); !level.empty(); level = half_size(level), ++levels) {
      gl.TexImage2D(GL_TEXTURE_2D, levels, format, level.width, level.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    level.pixels.data());
    }
    // `levels` counts level 0 as well: an 8 x 2 image has 4, so the last is 3. Mipmapped sampling
    // needs each level up to this one to be present.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (anisotropy > 1) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, anisotropy);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, texture->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, texture->repeat_v ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    if (stats) ++stats->texture_uploads;
  }
  e.last_used = frame_;
  return e.id;
}

void Device::end_frame() {
  // An entry last used in frame 100 goes at the end of frame 401, when the difference first
  // exceeds 300. Stamps are copies of frame_, which only grows, so the unsigned subtraction does
  // not wrap.
  auto stale = [&](std::uint64_t last_used) { return frame_ - last_used > kKeepFrames; };
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (it->second.owner.expired() || stale(it->second.last_used)) {
      release(it->second.gpu);
      it = meshes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = deformed_.begin(); it != deformed_.end();) {
    if (it->second.mesh.expired() || stale(it->second.last_used)) {
      release(it->second.gpu);
      it = deformed_.erase(it);
    } else {
      ++it;
    }
  }
  // A shape whose upload went or now holds another shape.
  for (auto it = shapes_.begin(); it != shapes_.end();) {
    // Runs after the loop over deformed_, so that entries erased there are already missing here.
    auto owner = deformed_.find(it->second);
    if (owner == deformed_.end() || !(owner->second.shape == it->first)) it = shapes_.erase(it);
    else ++it;
  }
  for (auto* cache : {&textures_, &srgb_textures_})
    for (auto it = cache->begin(); it != cache->end();) {
      if (it->second.owner.expired() || stale(it->second.last_used)) {
        gl.DeleteTextures(1, &it->second.id);
        it = cache->erase(it);
      } else {
        ++it;
      }
    }
  ++frame_;
}

}  // namespace sv::gfx_detail
