// Pixels in memory, and the texture / sprite resources that fields reference.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/field.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace sv {

// RGBA8, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4

  Image() = default;
  Image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 0) {}
  bool empty() const { return width <= 0 || height <= 0; }
  std::uint8_t* at(int x, int y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
  const std::uint8_t* at(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

class Texture : public Resource {
 public:
  std::shared_ptr<Image> image;
  // Wrap modes along u and v: repeat (tiling fabrics) or clamp.
  bool repeat = true;
  bool repeat_v = true;
  // Bumped on every change so a backend knows to upload again.
  std::uint64_t revision = 0;
  int width() const { return image ? image->width : 0; }
  int height() const { return image ? image->height : 0; }
};

// A picture for the interface: a texture and the rectangle of it to show (pixels).
class Sprite : public Resource {
 public:
  std::shared_ptr<Texture> texture;
  Vec4 rect{0, 0, 0, 0};  // x, y, width, height; zero size = whole texture
  // Alpha of the pixel at normalised (u, v) of the sprite, for alpha hit testing.
  float alpha_at(float u, float v) const;
};

template <>
struct ResourceKind<Texture> {
  static constexpr const char* name = "texture";
};
template <>
struct ResourceKind<Sprite> {
  static constexpr const char* name = "sprite";
};

}  // namespace sv
