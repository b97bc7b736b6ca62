// Images of a bundle, decoded by tinygltf's image loader from a checked range.
#include "engine/assets/gltf/images.h"

#include <cstring>
#include <limits>

namespace sv::gltf {
namespace {

std::uint32_t read_u32_be(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

}  // namespace

// Width and height from a PNG or JPEG header, so a tiny file cannot ask for a huge canvas.
bool image_size(const std::uint8_t* p, std::size_t n, int& w, int& h, std::string& format) {
  static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n >= 24 && std::memcmp(p, png, 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0) {
    std::uint32_t pw = read_u32_be(p + 16), ph = read_u32_be(p + 20);
    if (pw > 0x7FFFFFFF || ph > 0x7FFFFFFF) return false;
    w = static_cast<int>(pw);
    h = static_cast<int>(ph);
    format = "png";
    return true;
  }
  if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
    std::size_t i = 2;
    while (i + 4 <= n) {
      if (p[i] != 0xFF) return false;
      std::uint8_t marker = p[i + 1];
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
        i += 2;
        continue;
      }
      std::size_t len = (std::size_t(p[i + 2]) << 8) | p[i + 3];
      if (len < 2) return false;
      bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        if (i + 9 > n) return false;
        h = (int(p[i + 5]) << 8) | p[i + 6];
        w = (int(p[i + 7]) << 8) | p[i + 8];
        format = "jpeg";
        return true;
      }
      i += 2 + len;
    }
  }
  return false;
}

Result<std::shared_ptr<Image>> decode_image(Reader& r, const std::uint8_t* bytes, std::size_t size,
                                            const std::string& what) {
  int w = 0, h = 0;
  std::string format;
  if (!image_size(bytes, size, w, h, format)) return r.fail(what + " is neither PNG nor JPEG");
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide)
    return r.fail(what + " is " + std::to_string(w) + " x " + std::to_string(h) + " pixels, outside 1.." +
                  std::to_string(kMaxImageSide));
  if (auto ok = r.spend_pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), what); !ok)
    return ok.error();
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return r.fail(what + " is too large");
  tinygltf::Image decoded;
  std::string err, warn;
  if (!tinygltf::LoadImageData(&decoded, 0, &err, &warn, w, h, bytes, static_cast<int>(size), nullptr))
    return r.fail(what + ": cannot decode the " + format + " data");
  if (decoded.width != w || decoded.height != h || decoded.component < 1 || decoded.component > 4)
    return r.fail(what + ": decoded to an unexpected shape");
  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const std::size_t bytes_per = static_cast<std::size_t>(decoded.bits == 16 ? 2 : 1);
  const std::size_t comps = static_cast<std::size_t>(decoded.component);
  if (decoded.image.size() < pixels * comps * bytes_per) return r.fail(what + ": decoded data is short");
  if (comps == 4 && bytes_per == 1) {
    // What tinygltf's loader hands back for nearly every file: RGBA8 already, so the
    // pixels are taken over, not copied.
    auto img = std::make_shared<Image>();
    img->width = w;
    img->height = h;
    decoded.image.resize(pixels * 4);
    img->pixels = std::move(decoded.image);
    return img;
  }
  auto img = std::make_shared<Image>(w, h);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t px[4] = {0, 0, 0, 255};
    for (std::size_t c = 0; c < comps; ++c) {
      // 16-bit samples are little-endian in memory; keep the high byte.
      std::size_t at = (i * comps + c) * bytes_per + (bytes_per - 1);
      px[c] = decoded.image[at];
    }
    if (comps == 1 || comps == 2) {  // grey (+ alpha)
      std::uint8_t a = comps == 2 ? px[1] : 255;
      px[1] = px[2] = px[0];
      px[3] = a;
    }
    std::memcpy(&img->pixels[i * 4], px, 4);
  }
  return img;
}

}  // namespace sv::gltf
