// PNG files and picture comparison (no GL needed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/gfx/image_compare.h"
#include "engine/gfx/png.h"

namespace sv {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder named after it, emptied before the test and not after, so the output of
// the last run stays on disk.
class PngFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(SV_BINARY_DIR) / "gfx-png-test" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Files from an earlier run would upset the checks on `files()`. A folder that does not exist
    // yet is no error here.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // The same seed gives the same picture on each run. Alpha is random too, so a round trip has to
  // keep it.
  static Image noise(int w, int h, unsigned seed) {
    Image img(w, h);
    std::mt19937 rng(seed);
    for (auto& b : img.pixels) b = static_cast<std::uint8_t>(rng());
    return img;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir;
};

TEST_F(PngFiles, RoundTripKeepsEveryPixelAndTheRowOrder) {
  const std::pair<int, int> sizes[] = {{1, 1}, {7, 3}, {64, 65}};
  for (auto [w, h] : sizes) {
    Image img = noise(w, h, unsigned(w * 31 + h));
    img.at(0, 0)[0] = 11;  // top-left marks the first row
    const std::string path = (dir / "pic.png").string();
    ASSERT_TRUE(write_png(path, img));
    auto back = read_png(path);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->width, w);
    EXPECT_EQ(back->height, h);
    EXPECT_EQ(back->pixels, img.pixels);
  }
  // Each size was written to the same path, so exactly one name is expected.
  EXPECT_EQ(files(), std::vector<std::string>{"pic.png"}) << "no temporary file left behind";
}

TEST_F(PngFiles, WritingReplacesTheOldPicture) {
  const std::string path = (dir / "shot.png").string();
  ASSERT_TRUE(write_png(path, noise(4, 4, 1)));
  // Differs in shape and size from the first picture (12 pixels against 16), so leftovers of the
  // old one would show.
  Image second = noise(6, 2, 2);
  ASSERT_TRUE(write_png(path, second));
  EXPECT_EQ(read_png(path)->pixels, second.pixels);
}

TEST_F(PngFiles, FailuresAreErrorsNamingTheFile) {
  Image bad(4, 4);
  // A 4 x 4 RGBA picture needs 64 bytes; 10 make the data disagree with the size.
  bad.pixels.resize(10);
  struct Case {
    const char* what;
    Result<void> result;
    ErrorKind kind;
  } writes[] = {
      {"empty image", write_png((dir / "a.png").string(), Image()), ErrorKind::invalid},
      {"short pixel data", write_png((dir / "b.png").string(), bad), ErrorKind::invalid},
      {"missing folder", write_png((dir / "no" / "c.png").string(), noise(2, 2, 3)), ErrorKind::io},
  };
  // The writes already ran while the array was being built; the loop only looks at their results.
  for (auto& c : writes) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error().kind, c.kind) << c.what;
  }
  // Must come before text.png is written below. Subfolders are listed too, so this also shows that
  // "no" was not created.
  EXPECT_TRUE(files().empty());

  auto missing = read_png((dir / "none.png").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::io);
  EXPECT_NE(missing.error().message.find("none.png"), std::string::npos);

  // The unnamed stream closes at the end of this statement, so the text is on disk before it is
  // read.
  std::ofstream((dir / "text.png").string()) << "not a png at all";
  auto garbage = read_png((dir / "text.png").string());
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, ErrorKind::parse);

  auto bytes = encode_png(noise(16, 16, 4));
  ASSERT_TRUE(bytes);
  // Noise hardly compresses, so half of the bytes still holds an intact start, and decoding fails
  // partway through the data.
  std::vector<std::uint8_t> cut(bytes->begin(), bytes->begin() + long(bytes->size() / 2));
  auto truncated = decode_png(cut, "cut.png");
  ASSERT_FALSE(truncated);
  EXPECT_NE(truncated.error().message.find("cut.png"), std::string::npos);
}

TEST(ImageCompare, CountsPixelsBeyondTheThreshold) {
  Image a(10, 10);
  std::fill(a.pixels.begin(), a.pixels.end(), 100);
  Image b = a;
  b.at(3, 4)[1] = 108;  // within 8
  b.at(5, 5)[2] = 130;  // beyond
  b.at(9, 9)[3] = 0;    // alpha counts too
  ImageDiff d = compare_images(b, a, 8);
  EXPECT_TRUE(d.same_size);
  // (5, 5) is off by 30 and (9, 9) by 100; (3, 4) is off by exactly the threshold of 8 and does
  // not count. That makes 2 of 100 pixels, 0.02.
  EXPECT_EQ(d.differing_pixels, 2u);
  EXPECT_EQ(d.max_channel_difference, 100);
  EXPECT_DOUBLE_EQ(d.differing_fraction, 0.02);
  EXPECT_EQ(d.diff.at(5, 5)[0], 255);
  EXPECT_NE(d.diff.at(3, 4)[0], 255);
  // The limit is inclusive: a fraction equal to it passes, and 0.019 is just too strict.
  EXPECT_TRUE(d.within({.channel_threshold = 8, .max_differing_fraction = 0.02}));
  EXPECT_FALSE(d.within({.channel_threshold = 8, .max_differing_fraction = 0.019}));
  EXPECT_FALSE(compare_images(Image(10, 9), a).within({}));
}

TEST_F(PngFiles, GoldenCheckKeepsTheActualPictureOnMismatch) {
  Image golden(8, 8);
  std::fill(golden.pixels.begin(), golden.pixels.end(), 200);
  const std::string path = (dir / "g.png").string();
  // No golden exists yet, so this call passes only because the last argument is true; it stores
  // the picture that the next line compares with.
  ASSERT_TRUE(check_golden(golden, path, {}, {}, true));
  EXPECT_TRUE(check_golden(golden, path, {}));
  Image other = golden;
  // Changes the top row only: 8 of 64 pixels, 0.125, just over the 0.1 allowed below.
  for (int x = 0; x < 8; ++x) other.at(x, 0)[0] = 0;
  const std::string fails = (dir / "fails").string();
  auto r = check_golden(other, path, {.channel_threshold = 8, .max_differing_fraction = 0.1}, fails);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("8 of 64"), std::string::npos) << r.error().message;
  EXPECT_TRUE(fs::exists(fs::path(fails) / "g.actual.png"));
  EXPECT_TRUE(fs::exists(fs::path(fails) / "g.diff.png"));
  // Without the last argument a missing golden is a failure, not a reason to create one.
  EXPECT_FALSE(check_golden(golden, (dir / "absent.png").string(), {}));
}

}  // namespace
}  // namespace sv
