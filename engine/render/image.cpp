#include "engine/render/image.h"

#include <algorithm>

namespace sv {

float Sprite::alpha_at(float u, float v) const {
  if (!texture || !texture->image || texture->image->empty()) return 1.0f;
  const Image& img = *texture->image;
  float x0 = rect.z > 0 ? rect.x : 0, y0 = rect.w > 0 ? rect.y : 0;
  float w = rect.z > 0 ? rect.z : static_cast<float>(img.width);
  float h = rect.w > 0 ? rect.w : static_cast<float>(img.height);
  int x = std::clamp(static_cast<int>(x0 + u * w), 0, img.width - 1);
  // v runs bottom to top; rows are stored top to bottom.
  int y = std::clamp(static_cast<int>(y0 + (1.0f - v) * h), 0, img.height - 1);
  return img.at(x, y)[3] / 255.0f;
}

}  // namespace sv
