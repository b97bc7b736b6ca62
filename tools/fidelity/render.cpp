// fidelity-render: our half of the fidelity comparison. Draws every root of a glb's default
// scene headless with the studio environment and one key light, framed so the whole model
// fits, and writes the picture and the camera, light and background it used (engine space)
// for the path tracer to match.
//
//   fidelity-render --model F.glb --out F.png --view F.json [--size N] [--from X,Y,Z]
//   fidelity-render --environment F.hdr     the studio environment as an equirectangular
//                                           Radiance picture, in Blender's world axes
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/setup/register_all.h"
#include "engine/assets/bundle.h"
#include "engine/core/instantiate.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/gfx/backend.h"
#include "engine/gfx/environment.h"
#include "engine/gfx/png.h"
#include "engine/render/renderer.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kFovY = 30.0f;
// Mid grey, so that neither bright nor dark edges vanish into it.
constexpr sv::Color kBackground{0.5f, 0.5f, 0.5f, 1.0f};

// Blender's world is Z up, glTF's Y up (its importer takes glTF (x, y, z) to (x, -z, y)), and
// the engine mirrors glTF's X: engine (x, y, z) is Blender (-x, -z, y).
sv::Vec3 engine_from_blender(sv::Vec3 b) { return {-b.x, b.z, -b.y}; }

// Radiance RGBE, flat scanlines: every reader takes them.
bool write_hdr(const std::string& path, int w, int h, const std::vector<sv::Vec3>& px) {
  std::ofstream f(path, std::ios::binary);
  f << "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " << h << " +X " << w << "\n";
  for (const sv::Vec3& c : px) {
    const float m = std::max({c.x, c.y, c.z});
    unsigned char rgbe[4] = {0, 0, 0, 0};
    if (m > 1e-32f) {
      int e = 0;
      const float scale = std::frexp(m, &e) * 256.0f / m;
      rgbe[0] = static_cast<unsigned char>(c.x * scale);
      rgbe[1] = static_cast<unsigned char>(c.y * scale);
      rgbe[2] = static_cast<unsigned char>(c.z * scale);
      rgbe[3] = static_cast<unsigned char>(e + 128);
    }
    f.write(reinterpret_cast<const char*>(rgbe), 4);
  }
  return static_cast<bool>(f);
}

// Blender's equirectangular mapping: u = 0.5 - atan2(y, x) / 2pi, v = 0.5 + asin(z) / pi
// (v up the picture), so the file's top row is straight up.
int write_environment(const std::string& path) {
  const int w = 1024, h = 512;
  std::vector<sv::Vec3> px(static_cast<std::size_t>(w * h));
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = 1.0f - (row + 0.5f) / h;
      const float phi = (0.5f - u) * 2 * kPi, theta = (v - 0.5f) * kPi;
      const sv::Vec3 b{std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta)};
      px[static_cast<std::size_t>(row * w + x)] = sv::gfx_detail::studio_environment(engine_from_blender(b));
    }
  if (!write_hdr(path, w, h, px)) {
    std::cerr << "fidelity-render: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}

nlohmann::json vec(sv::Vec3 v) { return {v.x, v.y, v.z}; }

}  // namespace

int main(int argc, char** argv) {
  std::string model, out, view, environment;
  int size = 256;
  // Where the camera stands from the model's centre (engine space): in front of it, to the
  // right and above, as a salesperson shows a product. --from changes it.
  sv::Vec3 from{-0.35f, 0.3f, 1.0f};
  const char* usage =
      "usage: fidelity-render --model F.glb --out F.png --view F.json [--size N] [--from X,Y,Z]\n"
      "       fidelity-render --environment F.hdr\n";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      std::cerr << usage;
      return 2;
    }
    const std::string v = argv[++i];
    if (a == "--model") model = v;
    else if (a == "--out") out = v;
    else if (a == "--view") view = v;
    else if (a == "--environment") environment = v;
    else if (a == "--size") size = std::stoi(v);
    else if (a == "--from" && std::sscanf(v.c_str(), "%f,%f,%f", &from.x, &from.y, &from.z) == 3 &&
             glm::length(from) > 0)
      from = glm::normalize(from);
    else {
      std::cerr << usage;
      return 2;
    }
  }
  if (!environment.empty()) return write_environment(environment);
  if (model.empty() || out.empty() || view.empty() || size < 16) {
    std::cerr << usage;
    return 2;
  }

  sv::register_all_types();  // so product components read as the app reads them
  auto bundle = sv::read_bundle_file(model, "fidelity", sv::BundleReadOptions{{}, false});
  if (!bundle) {
    std::cerr << "fidelity-render: " << model << ": " << bundle.error().message << "\n";
    return 1;
  }
  for (const auto& w : (*bundle)->warnings) std::cerr << "warning: " << w << "\n";

  sv::Scene scene(true);  // dormant: nothing of the model runs
  std::vector<sv::Node*> roots;
  for (sv::Node* asset : (*bundle)->assets) roots.push_back(&sv::instantiate_into(scene, *asset));
  sv::Bounds b;
  bool any = false;
  for (sv::Node* root : roots)
    for (const sv::Renderer* r : root->get_components_in_children<sv::Renderer>()) {
      if (!r->visible()) continue;
      if (!any) b = r->bounds();
      else b.encapsulate(r->bounds());
      any = true;
    }
  if (!any) {
    std::cerr << "fidelity-render: " << model << " has nothing to draw\n";
    return 1;
  }

  const float radius = std::max(glm::length(b.extents), 1e-3f);
  const float distance = radius / std::sin(glm::radians(kFovY) / 2.0f) * 1.02f;
  const sv::Vec3 eye = b.center + from * distance;
  const float near_clip = distance * 0.05f, far_clip = distance * 4.0f;

  sv::GfxOptions options;
  options.mode = sv::GfxMode::headless;
  options.width = size;
  options.height = size;
  // Textures filtered as a phone's GPU filters them (the app leaves this off on a CPU
  // rasteriser only for speed): the look is what is measured here.
  options.anisotropy = 4;
  auto gfx = sv::GfxBackend::create(options);
  if (!gfx) {
    std::cerr << "fidelity-render: " << gfx.error().message << "\n";
    return 1;
  }
  (*gfx)->set_view(sv::CameraView::perspective(eye, sv::quat_look_rotation(b.center - eye), kFovY, 1.0f,
                                               near_clip, far_clip));
  sv::Lighting light;  // the app's strengths; the key light from over the viewer's right shoulder
  light.direction = glm::normalize(sv::Vec3(0.45f, -0.55f, -0.7f));
  (*gfx)->set_lighting(light);
  (*gfx)->set_clear_color(kBackground);
  if (auto ok = (*gfx)->draw(&scene); !ok) {
    std::cerr << "fidelity-render: " << ok.error().message << "\n";
    return 1;
  }
  auto picture = (*gfx)->read_pixels();
  if (!picture) {
    std::cerr << "fidelity-render: " << picture.error().message << "\n";
    return 1;
  }
  if (auto ok = sv::write_png(out, *picture); !ok) {
    std::cerr << "fidelity-render: " << ok.error().message << "\n";
    return 1;
  }

  // Engine space; the path tracer's script turns it into its own.
  const nlohmann::json j = {
      {"size", size},
      {"eye", vec(eye)},
      {"target", vec(b.center)},
      {"fov_y_degrees", kFovY},
      {"near", near_clip},
      {"far", far_clip},
      {"light_direction", vec(light.direction)},  // where the light travels
      {"light_color", vec({light.color.r, light.color.g, light.color.b})},
      // Irradiance of the key light: a white matt surface facing it gains `intensity`.
      {"light_irradiance", light.intensity * kPi},
      {"environment_strength", light.environment},
      {"exposure", light.exposure},
      {"background_srgb", vec({kBackground.r, kBackground.g, kBackground.b})},
  };
  std::ofstream(view) << j.dump(2) << "\n";
  return 0;
}
