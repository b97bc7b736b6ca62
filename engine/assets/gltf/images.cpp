// Images of a bundle, decoded by stb_image from a checked range.
#include "engine/assets/gltf/images.h"

#include <cstring>
#include <limits>
#include <memory>

#include <cstdlib>

namespace sv::gltf {
namespace {

// stb_image's own allocations (its inflated rows, the pixels before they are copied out)
// come from a block each thread keeps: fresh memory for each image cost about as much as
// decoding it (page faults, and the heap handed back and asked for again). An image too
// large for the block gets the heap as before.
class Scratch {
 public:
  static void* allocate(std::size_t n) {
    Scratch& s = mine();
    const std::size_t need = round(kHead + n);
    if (s.top + need > kSize) return std::malloc(n);
    if (!s.block) s.block.reset(new unsigned char[kSize]);
    unsigned char* p = s.block.get() + s.top + kHead;
    std::memcpy(p - kHead, &n, sizeof n);
    s.top += need;
    return p;
  }
  static void release(void* p) {
    Scratch& s = mine();
    if (!s.owns(p)) return std::free(p);
    if (s.is_last(p)) s.top = static_cast<std::size_t>(static_cast<unsigned char*>(p) - kHead - s.block.get());
  }
  static void* resize(void* p, std::size_t old_size, std::size_t n) {
    if (!p) return allocate(n);
    Scratch& s = mine();
    if (s.owns(p) && s.is_last(p)) {
      const std::size_t start = static_cast<std::size_t>(static_cast<unsigned char*>(p) - kHead - s.block.get());
      if (start + round(kHead + n) <= kSize) {
        std::memcpy(static_cast<unsigned char*>(p) - kHead, &n, sizeof n);
        s.top = start + round(kHead + n);
        return p;
      }
    } else if (!s.owns(p)) {
      return std::realloc(p, n);
    }
    void* q = allocate(n);
    if (q) std::memcpy(q, p, std::min(old_size, n));
    release(p);
    return q;
  }
  // After each image: whatever stb left is given back at once.
  static void reset() { mine().top = 0; }

 private:
  static constexpr std::size_t kSize = std::size_t(4) << 20;
  static constexpr std::size_t kHead = 16;
  static std::size_t round(std::size_t n) { return (n + 15) & ~std::size_t(15); }
  static Scratch& mine() {
    thread_local Scratch s;
    return s;
  }
  bool owns(const void* p) const {
    const auto* b = block.get();
    return b && p >= b && p < b + kSize;
  }
  bool is_last(const void* p) const {
    std::size_t n;
    std::memcpy(&n, static_cast<const unsigned char*>(p) - kHead, sizeof n);
    return static_cast<const unsigned char*>(p) - kHead + round(kHead + n) == block.get() + top;
  }
  std::unique_ptr<unsigned char[]> block;
  std::size_t top = 0;
};

}  // namespace
}  // namespace sv::gltf

// stb_image built here, its functions private to this file (the same source as Debian's
// libstb, which tinygltf uses), with the allocations above; PNG and JPEG only, the two
// formats the reader takes (each recognised by its signature before stb sees it).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_MALLOC(n) ::sv::gltf::Scratch::allocate(n)
#define STBI_FREE(p) ::sv::gltf::Scratch::release(p)
#define STBI_REALLOC_SIZED(p, old, n) ::sv::gltf::Scratch::resize(p, old, n)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#if __has_include(<stb/stb_image.h>)
#include <stb/stb_image.h>  // Debian's libstb-dev
#else
#include <stb_image.h>  // the web build's copy of the same
#endif
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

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
  // stb_image, as tinygltf's own image loader calls it (RGBA, 16-bit samples kept as such),
  // called directly: tinygltf copies its pixels into a zero-filled vector first, which
  // cost as much as decoding them.
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes);
  const int length = static_cast<int>(size);
  int dw = 0, dh = 0, comps = 0;
  struct Done {
    ~Done() { Scratch::reset(); }
  } done;  // declared first: stb's memory is given back after `decoded` below
  std::unique_ptr<void, void (*)(void*)> decoded(nullptr, &stbi_image_free);
  if (stbi_is_16_bit_from_memory(data, length)) decoded.reset(stbi_load_16_from_memory(data, length, &dw, &dh, &comps, 4));
  const bool is16 = decoded != nullptr;
  if (!decoded) decoded.reset(stbi_load_from_memory(data, length, &dw, &dh, &comps, 4));
  if (!decoded || dw < 1 || dh < 1 || dw != w || dh != h) return r.fail(what + ": cannot decode the " + format + " data");
  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  auto img = std::make_shared<Image>();
  img->width = w;
  img->height = h;
  if (!is16) {
    const auto* p = static_cast<const std::uint8_t*>(decoded.get());
    img->pixels.assign(p, p + pixels * 4);
    return img;
  }
  // 16-bit samples: keep the high byte.
  const auto* p = static_cast<const std::uint16_t*>(decoded.get());
  img->pixels.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels * 4; ++i) img->pixels[i] = static_cast<std::uint8_t>(p[i] >> 8);
  return img;
}

}  // namespace sv::gltf
