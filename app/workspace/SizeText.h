// The size read-outs of the panel, total over every float: a size that is not a number reads
// 0 and one far outside any product's range is held to a representable whole number, so no
// label ever shows an overflowed conversion.
#pragma once
#include <string>

namespace sv::app {

// Whole centimetres toward zero; 0 for a value that is not a number.
long long WholeCentimetres(float cm);
// width + " x " + height + "\ncm", both whole centimetres toward zero.
std::string SizeLabel(float widthCm, float heightCm);
// width + " cm".
std::string WidthLabel(float widthCm);

}  // namespace sv::app
