#include "app/sizing/centimetres.h"

#include <algorithm>
#include <cmath>

namespace sv::app {

float RawToCentimetres(float raw, SizeRange range) {
  const float span = static_cast<float>(range.max - range.min);
  const float product = raw * span;  // two roundings, as the single-precision formula has them
  return product + static_cast<float>(range.min);
}

long long WholeCentimetres(float cm) {
  if (!std::isfinite(cm)) return 0;
  constexpr float lim = 1e9f;  // ten thousand kilometres: far beyond any product
  return static_cast<long long>(std::trunc(std::clamp(cm, -lim, lim)));
}

std::string SizeLabel(float widthCm, float heightCm) {
  return std::to_string(WholeCentimetres(widthCm)) + " x " + std::to_string(WholeCentimetres(heightCm)) + "\ncm";
}

std::string WidthLabel(float widthCm) { return std::to_string(WholeCentimetres(widthCm)) + " cm"; }

}  // namespace sv::app
