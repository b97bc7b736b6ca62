// libpng lives here. The simplified API (png_image_*) reports errors through the struct
// rather than longjmp, which keeps C++ objects out of harm's way.
#include "engine/gfx/png.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sv {
namespace {

// Has to pass before libpng gets the pixel pointer: libpng is told only the width, height and
// stride, so it would read past the end of a shorter buffer.
Result<void> check_image(const Image& image, const std::string& what) {
  if (image.width <= 0 || image.height <= 0)
    return make_error(ErrorKind::invalid, what + ": empty image (" + std::to_string(image.width) + "x" +
                                              std::to_string(image.height) + ")");
  // The cast comes first so that the product is worked out in size_t: 40000 x 40000 x 4 is 6.4
  // billion, too much for a 32-bit int.
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return make_error(ErrorKind::invalid, what + ": pixel data holds " + std::to_string(image.pixels.size()) +
                                              " bytes, not " + std::to_string(image.width) + "x" +
                                              std::to_string(image.height) + "x4");
  return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
  if (auto ok = check_image(image, "encode_png"); !ok) return ok.error();
  png_image png;
  // libpng needs the struct zeroed and the version set before its first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  const png_int_32 stride = image.width * 4;
  // With no output buffer libpng only works out the encoded length and leaves it in size; the
  // second call then writes into a buffer of that length.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), stride, nullptr))
    return make_error(ErrorKind::invalid, std::string("encode_png: ") + png.message);
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), stride, nullptr))
    return make_error(ErrorKind::invalid, std::string("encode_png: ") + png.message);
  // The second call sets size to the bytes really written, so the vector ends where the PNG does.
  out.resize(size);
  return out;
}

Result<Image> decode_png(std::span<const std::uint8_t> bytes, const std::string& source) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (bytes.empty()) return make_error(ErrorKind::parse, source + ": empty, not a PNG");
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return make_error(ErrorKind::parse, source + ": not a readable PNG (" + png.message + ")");
  // Beginning the read filled in the file's own format. Replacing it before the read is finished
  // makes libpng convert the pixels to four 8-bit channels, which is the layout the stride below
  // counts on.
  png.format = PNG_FORMAT_RGBA;
  // Refuse absurd sizes before allocating: a hostile header must not exhaust memory.
  constexpr png_uint_32 kMaxSide = 16384;
  // Within the limit both sides fit an int, and the largest picture takes 16384 x 16384 x 4 bytes,
  // which is 1 GiB.
  if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide) {
    // A begun read holds libpng's own state until it is finished or freed, so leaving early has to
    // free it.
    png_image_free(&png);
    return make_error(ErrorKind::invalid, source + ": unsupported PNG size " + std::to_string(png.width) + "x" +
                                              std::to_string(png.height));
  }
  Image image(static_cast<int>(png.width), static_cast<int>(png.height));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), static_cast<png_int_32>(png.width * 4), nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return make_error(ErrorKind::parse, source + ": broken PNG (" + why + ")");
  }
  return image;
}

Result<void> write_png(const std::string& path, const Image& image) {
  auto bytes = encode_png(image);
  if (!bytes) return make_error(bytes.error().kind, "write_png " + path + ": " + bytes.error().message);
  // A sibling name keeps the rename in one directory, and the process id keeps two processes
  // writing the same path from sharing a temporary file.
  const std::string temp = path + ".tmp-" + std::to_string(::getpid());
  {
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return make_error(ErrorKind::io, "write_png " + path + ": cannot create " + temp + ": " + std::strerror(errno));
    bool ok = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
    // The call stands before "&& ok" here and at the close, so both run even after a short write;
    // otherwise the handle would leak. Flushing also brings out errors in data that was still
    // buffered.
    ok = (std::fflush(f) == 0) && ok;
    // Kept now because closing and removing the file can change errno.
    int err = errno;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
      std::remove(temp.c_str());
      return make_error(ErrorKind::io, "write_png " + path + ": write failed: " + std::strerror(err));
    }
  }
  // The old picture stays in place until this succeeds; on failure only the temporary file is
  // removed.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    std::remove(temp.c_str());
    return make_error(ErrorKind::io, "write_png " + path + ": cannot replace the file: " + std::strerror(err));
  }
  return {};
}

Result<Image> read_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error(ErrorKind::io, "read_png: cannot open " + path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return make_error(ErrorKind::io, "read_png: cannot read " + path);
  // The path goes along as the source, so decoding errors name the file. An empty file gets this
  // far and comes back as a parse error, not an io one.
  return decode_png(bytes, path);
}

}  // namespace sv
