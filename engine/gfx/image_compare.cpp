/*
 * Measures how far a rendered picture is from an expected one, pixel by pixel, and turns that into
 * success or an error. compare_images fills an ImageDiff, whose numbers feed both the verdict and
 * the message. check_golden runs it against a decoded PNG and saves pictures only after a failure;
 * in update mode it neither reads nor compares.
 */
#include "engine/gfx/image_compare.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/gfx/png.h"

namespace sv {

std::string ImageDiff::describe() const {
  char buf[256];
  if (!same_size) {
    std::snprintf(buf, sizeof buf, "sizes differ (actual %dx%d)", width, height);
  } else {
    std::snprintf(buf, sizeof buf, "%zu of %d pixels differ (%.4f%%), largest channel difference %d",
                  differing_pixels, width * height, differing_fraction * 100.0, max_channel_difference);
  }
  return buf;
}

ImageDiff compare_images(const Image& actual, const Image& expected, int channel_threshold) {
  ImageDiff d;
  d.width = actual.width;
  d.height = actual.height;
  const std::size_t n = static_cast<std::size_t>(std::max(actual.width, 0)) * std::max(actual.height, 0);
  // A pixel buffer of the wrong length counts as a size mismatch too, since the loop below reads
  // four bytes per pixel from both without further checks.
  d.same_size = actual.width == expected.width && actual.height == expected.height &&
                actual.pixels.size() == n * 4 && expected.pixels.size() == n * 4;
  if (!d.same_size) {
    d.differing_fraction = 1;
    return d;
  }
  d.diff = Image(actual.width, actual.height);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* a = &actual.pixels[i * 4];
    const std::uint8_t* e = &expected.pixels[i * 4];
    int worst = 0;
    // Alpha counts like the colours: (10, 20, 30, 255) against (10, 29, 30, 250) gives 9, which is
    // over a threshold of 8.
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a[c]) - int(e[c])));
    d.max_channel_difference = std::max(d.max_channel_difference, worst);
    std::uint8_t* o = &d.diff.pixels[i * 4];
    if (worst > channel_threshold) {
      ++d.differing_pixels;
      o[0] = 255, o[1] = 0, o[2] = 0;
    } else {
      // A third of 255 is 85, so the copy stays dim beside the full red of a marked pixel.
      o[0] = e[0] / 3, o[1] = e[1] / 3, o[2] = e[2] / 3;
    }
    o[3] = 255;
  }
  // Two pictures without pixels differ by 0; dividing 0 by 0 would give NaN, which fails the <= in
  // within().
  d.differing_fraction = n ? static_cast<double>(d.differing_pixels) / static_cast<double>(n) : 0.0;
  return d;
}

Result<void> check_golden(const Image& actual, const std::string& golden_path, const ImageTolerance& tolerance,
                          const std::string& failure_dir, bool update) {
  namespace fs = std::filesystem;
  if (update) {
    std::error_code ec;
    fs::create_directories(fs::path(golden_path).parent_path(), ec);
    return write_png(golden_path, actual);
  }
  const std::string stem = fs::path(golden_path).stem().string();
  // Write failures are dropped so that the caller still gets the comparison's or the read's own
  // error.
  auto keep = [&](const Image* diff) {
    if (failure_dir.empty()) return std::string();
    std::error_code ec;
    fs::create_directories(failure_dir, ec);
    std::string a = (fs::path(failure_dir) / (stem + ".actual.png")).string();
    (void)write_png(a, actual);
    if (diff && !diff->empty()) (void)write_png((fs::path(failure_dir) / (stem + ".diff.png")).string(), *diff);
    return " (actual picture: " + a + ")";
  };
  auto expected = read_png(golden_path);
  if (!expected) return make_error(ErrorKind::not_found, "golden " + golden_path + ": " + expected.error().message + keep(nullptr));
  ImageDiff d = compare_images(actual, *expected, tolerance.channel_threshold);
  if (d.within(tolerance)) return {};
  return make_error(ErrorKind::invalid, "golden " + golden_path + ": " + d.describe() + keep(&d.diff));
}

}  // namespace sv
