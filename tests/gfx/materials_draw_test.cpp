// glTF's metallic-roughness inputs as the scene shader reads them: each map changes the
// picture the way its factor would, and a neutral map changes nothing.
#include <cmath>

#include "gfx_fixture.h"

namespace sv::gfx_testing {
namespace {

class MaterialsDraw : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    if (!gfx) return;
    // The key light from the camera's side and the studio's light; no shadows to confuse.
    gfx->set_lighting({.direction = glm::normalize(Vec3(0.4f, -0.3f, 1)), .intensity = 0.6f, .shadows = false});
  }
  static std::shared_ptr<Texture> plain(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    Image img(2, 2);
    for (int i = 0; i < 4; ++i) {
      img.pixels[i * 4] = r, img.pixels[i * 4 + 1] = g, img.pixels[i * 4 + 2] = b, img.pixels[i * 4 + 3] = a;
    }
    return make_texture(img);
  }
  static std::shared_ptr<Material> standard(Color c = {0.5f, 0.5f, 0.5f, 1}) {
    auto m = std::make_shared<Material>(find_shader("Standard"), "M");
    m->set_color(c);
    return m;
  }
  Rgba centre(const std::shared_ptr<Material>& m) {
    scene.clear();
    quad({0, 0, 2}, m, Vec3(1.5f));
    return pixel(frame(), kWidth / 2, kHeight / 2);
  }
  static int difference(Rgba a, Rgba b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
    return d;
  }
};

TEST_F(MaterialsDraw, EachMapActsAsItsFactorAndANeutralMapChangesNothing) {
  const Rgba reference = centre(standard());
  struct Case {
    const char* what;
    std::function<void(Material&)> set;
    int least, most;  // how far the centre may move from the plain material's
  } cases[] = {
      {"white occlusion map", [](Material& m) { m.set_texture("_OcclusionMap", plain(255, 255, 255)); }, 0, 1},
      {"black occlusion map", [](Material& m) { m.set_texture("_OcclusionMap", plain(0, 0, 0)); }, 20, 255},
      {"black occlusion map at strength 0",
       [](Material& m) {
         m.set_texture("_OcclusionMap", plain(0, 0, 0));
         m.set_float("_OcclusionStrength", 0);
       },
       0, 1},
      {"flat normal map", [](Material& m) { m.set_texture("_BumpMap", plain(128, 128, 255)); }, 0, 2},
      {"tilted normal map", [](Material& m) { m.set_texture("_BumpMap", plain(230, 128, 160)); }, 10, 255},
      {"emission", [](Material& m) { m.set_color("_EmissionColor", {0.4f, 0.4f, 0.4f, 1}); }, 20, 255},
      {"emission through a black map",
       [](Material& m) {
         m.set_color("_EmissionColor", {0.4f, 0.4f, 0.4f, 1});
         m.set_texture("_EmissionMap", plain(0, 0, 0));
       },
       0, 1},
      // Metallic 1 and roughness 0.5 from the factors, taken back to metallic 0 by the map's
      // blue and kept at 0.5 by its green (roughness factor 1 times 0.5).
      {"metal-roughness map making a metal dielectric",
       [](Material& m) {
         m.set_float("_Metallic", 1);
         m.set_float("_Glossiness", 0);
         m.set_texture("_MetallicGlossMap", plain(0, 128, 0));
       },
       0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = standard();
    c.set(*m);
    const int d = difference(centre(m), reference);
    EXPECT_GE(d, c.least);
    EXPECT_LE(d, c.most);
  }
}

// A masked material is cut where its alpha falls under the cut-off and drawn opaque elsewhere.
TEST_F(MaterialsDraw, AlphaMaskCutsUnderTheCutoffAndIsOpaqueOver) {
  struct Case {
    float alpha;
    bool drawn;
  } cases[] = {{0.3f, false}, {0.7f, true}};
  for (const Case& c : cases) {
    auto m = standard({0, 0, 0, c.alpha});
    m->set_alpha_mode(AlphaMode::mask);
    m->set_alpha_cutoff(0.5f);
    m->set_color("_EmissionColor", {1, 0, 0, 1});
    const Rgba p = centre(m);
    EXPECT_EQ(p[0] > 200, c.drawn) << c.alpha;
    if (c.drawn) EXPECT_EQ(p[3], 255) << "drawn opaque";
    else EXPECT_TRUE(near_rgba(frame(), kWidth / 2, kHeight / 2, kClear, 1));
  }
}

// Under the same light a rough metal shows its own colour in its reflections, while a glossy
// dielectric of the same colour adds white ones: metal and paint read apart.
TEST_F(MaterialsDraw, MetalTintsItsReflectionsPaintDoesNot) {
  // From above and to the side: the key light's own highlight is not at the centre.
  gfx->set_lighting({.direction = glm::normalize(Vec3(0.7f, -0.6f, 0.4f)), .intensity = 0.5f, .shadows = false});
  auto paint = standard({0.8f, 0.1f, 0.1f, 1});
  paint->set_float("_Glossiness", 0.7f);
  auto metal = standard({0.8f, 0.1f, 0.1f, 1});
  metal->set_float("_Glossiness", 0.7f);
  metal->set_float("_Metallic", 1);
  const Rgba p = centre(paint), m = centre(metal);
  // Relative to red, the dielectric's green channel carries its white highlight.
  EXPECT_GT(static_cast<float>(p[1]) / p[0], static_cast<float>(m[1]) / std::max(m[0], 1) + 0.05f)
      << "paint (" << p[0] << ", " << p[1] << ", " << p[2] << "), metal (" << m[0] << ", " << m[1] << ", " << m[2] << ")";
}

}  // namespace
}  // namespace sv::gfx_testing
