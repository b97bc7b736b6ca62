// Raw sizes, centimetres and the size labels. A raw size is a size slider's position (0..1,
// or an awning's whole arm-length steps); a catalogue item gives each dimension its whole-
// centimetre limits; centimetres are raw x (max - min) + min in single precision, never
// clamped (a raw value past 1 extrapolates). The labels truncate toward zero and are total
// over every float: a size that is not a number reads 0 and one far outside any product's
// range is held to a representable whole number.
#pragma once
#include <string>

namespace sv::app {

// One dimension's limits in whole centimetres (0..0 while no item is selected).
struct SizeRange {
  int min = 0, max = 0;
};
// The selected item's width and height limits.
struct ItemLimits {
  SizeRange width, height;
};

// raw x (max - min) + min: the difference in integers, the rest in single precision.
float RawToCentimetres(float raw, SizeRange range);
inline float RawToCentimetres(float raw, int min, int max) { return RawToCentimetres(raw, SizeRange{min, max}); }

// Whole centimetres toward zero; 0 for a value that is not a number.
long long WholeCentimetres(float cm);
// width + " x " + height + "\ncm", both whole centimetres toward zero.
std::string SizeLabel(float widthCm, float heightCm);
// width + " cm".
std::string WidthLabel(float widthCm);
// The label of two raw sizes with an item's limits.
inline std::string SizeLabel(float rawWidth, float rawHeight, const ItemLimits& l) {
  return SizeLabel(RawToCentimetres(rawWidth, l.width), RawToCentimetres(rawHeight, l.height));
}

// a + (b - a) x t for every t: the products' stretches extrapolate past 0..1 where the
// engine's sv::lerp holds t to 0..1.
template <class T>
constexpr T lerp_unclamped(T a, T b, float t) {
  return a + (b - a) * t;
}

}  // namespace sv::app
