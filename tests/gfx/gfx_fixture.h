// A headless backend per test, skipped (with the reason) where no EGL device can be made.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/scene.h"
#include "engine/gfx/gfx.h"
#include "engine/platform/screen.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitives.h"
#include "engine/render/renderer.h"

namespace sv::gfx_testing {

using Rgba = std::array<int, 4>;

// Returns the channels as ints, so callers can subtract two pixels and get a negative difference
// without casts. Row 0 is the top of the picture.
inline Rgba pixel(const Image& img, int x, int y) {
  const std::uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Compares all four channels, alpha included, and reports the first one off by more than `tol`. A
// difference equal to `tol` passes: with 20 wanted and the default 3, 17 to 23 are accepted.
inline ::testing::AssertionResult near_rgba(const Image& img, int x, int y, Rgba want, int tol = 3) {
  Rgba got = pixel(img, x, y);
  for (int c = 0; c < 4; ++c)
    if (std::abs(got[c] - want[c]) > tol)
      return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got[0] << ", " << got[1]
                                           << ", " << got[2] << ", " << got[3] << "), want (" << want[0] << ", "
                                           << want[1] << ", " << want[2] << ", " << want[3] << ") +-" << tol;
  return ::testing::AssertionSuccess();
}

// Pixels in [x0, x1) x [y0, y1) (image rows, top first) that pass `pred`.
template <class Pred>
int count_pixels(const Image& img, int x0, int y0, int x1, int y1, Pred pred) {
  int n = 0;
  // The rectangle is clamped to the image, so one that hangs over an edge is counted only where it
  // overlaps, and an inverted or fully outside one gives 0.
  for (int y = std::max(y0, 0); y < std::min(y1, img.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, img.width); ++x)
      if (pred(pixel(img, x, y))) ++n;
  return n;
}

// The byte form of kClearColor below (20 / 255 per channel); change both together, or checks for
// untouched background will fail.
constexpr Rgba kClear{20, 20, 20, 255};
constexpr Color kClearColor{20 / 255.0f, 20 / 255.0f, 20 / 255.0f, 1};

inline std::shared_ptr<Material> unlit_color(Color c) {
  auto m = std::make_shared<Material>(find_shader("Unlit/Color"), "Test");
  m->set_color(c);
  return m;
}

// Stores its own copy of `img`, so later edits must go through the texture's `image`. `repeat`
// sets both axes.
inline std::shared_ptr<Texture> make_texture(const Image& img, bool repeat = true) {
  auto t = std::make_shared<Texture>();
  t->name = "TestTexture";
  t->image = std::make_shared<Image>(img);
  t->repeat = t->repeat_v = repeat;
  return t;
}

inline GfxOptions options(int width, int height, GfxMode mode = GfxMode::headless) {
  GfxOptions o;
  o.mode = mode;
  o.width = width;
  o.height = height;
  return o;
}

class GfxTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;

  // On a skip this returns with `gfx` still null, and a derived SetUp carries on after its call to
  // this one, so it must test `gfx` before using it.
  void SetUp() override {
    set_screen_size(kWidth, kHeight);
    auto b = GfxBackend::create(options(kWidth, kHeight));
    if (!b) GTEST_SKIP() << "no EGL device could be created: " << b.error().message;
    gfx = std::move(*b);
    gfx->set_clear_color(kClearColor);
    // Unshaded light unless a test wants shading: colours come out as authored.
    gfx->set_lighting({.direction = {0, -1, 0}, .intensity = 0, .ambient = {1, 1, 1, 1}});
    look_from({0, 0, 0}, Quat(1, 0, 0, 0));
  }
  // Screen size is global state, set before the backend is created, so it is put back here even
  // when the test was skipped.
  void TearDown() override { set_screen_size(1280, 720); }

  void look_from(Vec3 position, Quat rotation, float fov = 60) {
    // The cast matters: 160 / 120 in ints would be 1 instead of 1.33 and would stretch the
    // picture.
    gfx->set_view(CameraView::perspective(position, rotation, fov, float(kWidth) / kHeight));
  }

  // Uses EXPECT, since ASSERT cannot be used in a function that returns a value. A failed read
  // records the failure and returns an empty Image.
  Image frame() {
    auto r = gfx->draw(&scene);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    auto img = gfx->read_pixels();
    EXPECT_TRUE(img) << (img ? "" : img.error().message);
    return img ? std::move(*img) : Image();
  }

  Node& cube(Vec3 position, std::shared_ptr<Material> m, Vec3 scale = Vec3(1)) {
    Node& n = create_primitive(PrimitiveType::cube, scene);
    n.transform().set_position(position);
    n.transform().set_local_scale(scale);
    n.get_component<MeshRenderer>()->set_shared_material(std::move(m));
    return n;
  }
  Node& quad(Vec3 position, std::shared_ptr<Material> m, Vec3 scale = Vec3(1)) {
    Node& n = create_primitive(PrimitiveType::quad, scene);
    n.transform().set_position(position);
    n.transform().set_local_scale(scale);
    n.get_component<MeshRenderer>()->set_shared_material(std::move(m));
    return n;
  }

  Scene scene;
  // Declared after `scene`, so it is destroyed before it.
  std::unique_ptr<GfxBackend> gfx;
};

}  // namespace sv::gfx_testing
