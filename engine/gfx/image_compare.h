// Comparing rendered frames with expected pictures, with a tolerance for the small
// differences rasterisers are allowed (edge coverage, rounding):
//
//   sv::ImageDiff d = sv::compare_images(frame, *sv::read_png(golden));
//   EXPECT_TRUE(d.within({.channel_threshold = 8, .max_differing_fraction = 0.002})) << d.describe();
#pragma once
#include <cstddef>
#include <string>

#include "engine/core/result.h"
#include "engine/render/image.h"

namespace sv {

struct ImageTolerance {
  int channel_threshold = 8;             // a pixel differs when any channel differs by more
  double max_differing_fraction = 0.002; // of all pixels
};

struct ImageDiff {
  bool same_size = false;
  int width = 0, height = 0;  // of the actual image
  std::size_t differing_pixels = 0;
  double differing_fraction = 0;  // 1 when the sizes differ
  int max_channel_difference = 0;
  Image diff;  // same size as the inputs: differing pixels red, others a dim copy of `expected`

  bool within(const ImageTolerance& tolerance) const {
    return same_size && differing_fraction <= tolerance.max_differing_fraction;
  }
  std::string describe() const;
};

// `channel_threshold` decides which pixels count as differing (and are marked in `diff`).
ImageDiff compare_images(const Image& actual, const Image& expected, int channel_threshold = 8);

// Compares with the PNG at `golden_path`. On a mismatch (or a missing golden) writes
// "<name>.actual.png" and "<name>.diff.png" into `failure_dir` (when not empty) and returns an
// error saying why. With `update` set it writes `actual` as the new golden instead.
Result<void> check_golden(const Image& actual, const std::string& golden_path, const ImageTolerance& tolerance,
                          const std::string& failure_dir = {}, bool update = false);

}  // namespace sv
