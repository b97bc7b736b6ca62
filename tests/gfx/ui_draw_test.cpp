// The interface pass: layers shown and hidden, order, images with sprites and tints, text,
// clipping, plain widgets and scaling to the target.
#include "engine/gfx/font.h"
#include "engine/ui/ui.h"
#include "gfx_fixture.h"

namespace sv::gfx_testing {
namespace {

// Builds small interface scenes and judges the drawn picture by counting or probing pixels. The
// helpers add nodes to the fixture's scene, frame() draws it, and the checks read the returned
// image. Layout coordinates run upwards from the bottom-left while image rows run down from the
// top, so a point at height y is looked up at row kHeight - y.
class UiDraw : public GfxTest {
 protected:
  // An override replaces the base version, so the base setup has to be called here by hand. gtest
  // runs this before each test, so the registration is repeated within one process.
  void SetUp() override {
    GfxTest::SetUp();
    register_ui_types();
  }
  Node& canvas(const std::string& name, int order = 0) {
    Node& n = scene.create_node(name);
    ui::add_rect(n);
    n.add_component<ui::Canvas>().sorting_order = order;
    return n;
  }
  // Placed by its bottom-left corner in screen pixels (the parent covers the screen).
  Node& box(Node& parent, const std::string& name, ui::Rect r) {
    // The parent owns the placing: a box inside another box is offset from that box's corner, not
    // from the screen's.
    Node& n = scene.create_node(name, &parent);
    auto& rt = ui::add_rect(n);
    // With both anchors and the pivot at the parent's bottom-left corner, anchored_position is the
    // plain offset of the box's own corner. Coinciding anchors add no stretch, so size_delta is
    // the full size.
    rt.anchor_min = rt.anchor_max = rt.pivot = Vec2(0);
    rt.anchored_position = r.min();
    rt.size_delta = r.size();
    return n;
  }
  ui::Image& image(Node& parent, const std::string& name, ui::Rect r, Color c) {
    auto& img = box(parent, name, r).add_component<ui::Image>();
    img.color = c;
    return img;
  }
  // Pixels of a screen rectangle (y up) in image rows (top first).
  template <class Pred>
  int count_in(const Image& img, ui::Rect r, Pred pred) {
    // The flip swaps the edges: the rectangle's top becomes the first row. {100, 80, 50, 30} gives
    // rows kHeight - 110 up to, but not including, kHeight - 80. Fractions are cut off by int(),
    // so pass whole pixels for exact counts.
    return count_pixels(img, int(r.x), kHeight - int(r.y + r.height), int(r.x + r.width), kHeight - int(r.y), pred);
  }
  static bool is_red(Rgba p) { return p[0] > 200 && p[1] < 50 && p[2] < 50; }
  static bool is_green(Rgba p) { return p[1] > 200 && p[0] < 50 && p[2] < 50; }
  // The clear colour reads as about 20 in each channel; the blended values expected further down
  // are worked out from that 20.
  static bool is_clear(Rgba p) { return std::abs(p[0] - 20) <= 2 && std::abs(p[1] - 20) <= 2 && std::abs(p[2] - 20) <= 2; }
};

TEST_F(UiDraw, HiddenCanvasDrawsNothingWhileTheShownOneDraws) {
  Node& ui_layer = canvas("Canvas");
  image(ui_layer, "Panel", {0, 0, kWidth, kHeight}, {1, 0, 0, 1});
  Node& mark = canvas("WaterMarkCanvas", 10);
  const ui::Rect mark_rect{100, 80, 50, 30};
  // Order 10 puts the mark above the panel, so if it were drawn its green would show; zero green
  // pixels can't come from it being covered.
  image(mark, "Mark", mark_rect, {0, 1, 0, 1});
  mark.get_component<ui::Canvas>()->hide();

  Image normal = frame();
  EXPECT_EQ(count_pixels(normal, 0, 0, kWidth, kHeight, is_green), 0);
  EXPECT_EQ(count_pixels(normal, 0, 0, kWidth, kHeight, is_red), kWidth * kHeight);

  ui::find_canvas(scene, "Canvas")->hide();
  ui::find_canvas(scene, "WaterMarkCanvas")->show();
  Image capture = frame();
  EXPECT_EQ(count_pixels(capture, 0, 0, kWidth, kHeight, is_red), 0) << "no pixel of the hidden layer";
  EXPECT_EQ(count_in(capture, mark_rect, is_green), 50 * 30);
  // Together with the green count this accounts for the whole picture, so a half-blended fringe
  // around the mark would fail too.
  EXPECT_EQ(count_pixels(capture, 0, 0, kWidth, kHeight, is_clear), kWidth * kHeight - 50 * 30);
  EXPECT_TRUE(ui_layer.active_self()) << "hiding keeps the node active";
}

TEST_F(UiDraw, HigherSortingOrderAndLaterSiblingsDrawOnTop) {
  Node& top = canvas("Top", 5);  // created first, drawn last
  image(top, "Blue", {40, 40, 40, 40}, {0, 0, 1, 1});
  Node& bottom = canvas("Bottom", 0);
  image(bottom, "Red", {20, 20, 100, 80}, {1, 0, 0, 1});
  image(bottom, "Green", {60, 20, 20, 20}, {0, 1, 0, 1});  // later sibling over Red
  Image img = frame();
  // Blue and Red both cover this point, so blue here means the canvas order won over the order of
  // creation. The third probe, 25 above the bottom, lies under Blue's lower edge at 40 and
  // compares just the siblings Green and Red.
  EXPECT_TRUE(near_rgba(img, 50, kHeight - 50, {0, 0, 255, 255}));
  EXPECT_TRUE(near_rgba(img, 30, kHeight - 30, {255, 0, 0, 255}));
  EXPECT_TRUE(near_rgba(img, 65, kHeight - 25, {0, 255, 0, 255}));
}

TEST_F(UiDraw, InactiveNodesAndDisabledGraphicsDrawNothing) {
  Node& c = canvas("Canvas");
  Node& panel = box(c, "Panel", {0, 0, kWidth, kHeight});
  image(panel, "Child", {10, 10, 40, 40}, {1, 0, 0, 1});
  ui::Image& off = image(c, "Off", {80, 10, 40, 40}, {1, 0, 0, 1});
  off.set_enabled(false);
  panel.set_active(false);
  EXPECT_EQ(count_pixels(frame(), 0, 0, kWidth, kHeight, is_red), 0);
  panel.set_active(true);
  // One square of 1600 pixels, not two: Child returns with its parent, while Off stays disabled.
  EXPECT_EQ(count_pixels(frame(), 0, 0, kWidth, kHeight, is_red), 40 * 40);
}

TEST_F(UiDraw, SpriteRectangleAndTintAndGroupAlpha) {
  Image pic(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = pic.at(x, y);
      p[0] = x < 2 ? 255 : 0, p[1] = x < 2 ? 0 : 255, p[2] = 0, p[3] = 255;
    }
  auto sprite = std::make_shared<Sprite>();
  sprite->texture = make_texture(pic, false);
  sprite->rect = {2, 0, 2, 2};  // the green right half
  Node& c = canvas("Canvas");
  ui::Image& tinted = image(c, "Tinted", {10, 10, 40, 40}, {1, 0.5f, 1, 1});
  tinted.set_sprite(sprite);
  ui::Image& faded = image(c, "Faded", {80, 10, 40, 40}, {1, 1, 1, 1});
  faded.set_sprite(sprite);
  faded.node().add_component<ui::CanvasGroup>().alpha = 0.5f;
  Image img = frame();
  // The tint multiplies the texel: green 255 * 0.5 rounds to 128.
  EXPECT_TRUE(near_rgba(img, 30, kHeight - 30, {0, 128, 0, 255}));
  // Red and blue are 0 * 0.5 + 20 * 0.5 = 10, green is 255 * 0.5 + 20 * 0.5 = 137.5.
  EXPECT_TRUE(near_rgba(img, 100, kHeight - 30, {10, 138, 10, 255}));  // half over the clear colour
}

TEST_F(UiDraw, TextDrawsInkInsideItsRectangleOnly) {
  Node& c = canvas("Canvas");
  const ui::Rect r{5, 40, 150, 40};
  auto& t = box(c, "Label", r).add_component<ui::Text>();
  t.color = {1, 1, 1, 1};
  t.font_size = 12;
  t.set_text("Zsalúzia 120 x 80");
  // White text over the clear 20 passes 120 at roughly 43 % coverage, so faint antialiased fringes
  // don't count as ink.
  auto ink = [](Rgba p) { return p[0] > 120; };
  Image img = frame();
  EXPECT_GT(count_in(img, r, ink), 60);
  EXPECT_EQ(count_pixels(img, 0, 0, kWidth, kHeight, ink), count_in(img, r, ink)) << "no ink outside the label";

  t.set_text("");
  EXPECT_EQ(count_pixels(frame(), 0, 0, kWidth, kHeight, ink), 0);
}

TEST_F(UiDraw, TextAlignmentMovesTheInkAndWrappingAddsLines) {
  Node& c = canvas("Canvas");
  const ui::Rect r{10, 10, 140, 100};
  auto& t = box(c, "Label", r).add_component<ui::Text>();
  t.color = {1, 1, 1, 1};
  t.font_size = 14;
  t.set_text("cm");
  struct Extent {
    // Starts inside out so that the first ink pixel sets all four edges. With no ink x1 stays -1,
    // which the ASSERT_GE below catches before the other limits are compared.
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
  };
  // Draws a new frame on each call, so a changed alignment or text must be set before calling it.
  // The y values are image rows, counted from the top.
  auto extent = [&]() {
    Image img = frame();
    Extent e;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (pixel(img, x, y)[0] > 120) e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x), e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
    return e;
  };
  t.alignment = ui::TextAnchor::upper_left;
  Extent ul = extent();
  t.alignment = ui::TextAnchor::lower_right;
  Extent lr = extent();
  t.alignment = ui::TextAnchor::middle_center;
  Extent mc = extent();
  ASSERT_GE(ul.x1, 0);
  EXPECT_LE(ul.x0, 12);
  EXPECT_LE(ul.y0, kHeight - 110 + 6);  // near the top edge (rows from the top)
  EXPECT_GE(lr.x1, 146);
  EXPECT_GE(lr.y1, kHeight - 10 - 6);
  // The label's middle is 10 + 140 / 2 = 80 across and 10 + 100 / 2 = 60 up. The row check below
  // compares with half the picture's height, so it depends on kHeight being about 120.
  EXPECT_NEAR((mc.x0 + mc.x1) / 2.0, 80, 3);
  EXPECT_NEAR((mc.y0 + mc.y1) / 2.0, kHeight / 2.0, 4);

  t.alignment = ui::TextAnchor::upper_left;
  t.set_text("one two three four five six seven eight");
  Extent wrapped = extent();
  EXPECT_LE(wrapped.x1, 150) << "wrapped within the width";
  // 28 rows is twice the font size, more than a single line's ink would span.
  EXPECT_GT(wrapped.y1 - wrapped.y0, 2 * 14) << "several lines";
}

TEST(Utf8, DecodesAndReplacesMalformedBytes) {
  struct Case {
    std::string in;
    std::u32string want;
  } cases[] = {
      {"ab", U"ab"},
      {"\xc5\x91\xc3\xba", U"\u0151\u00fa"},           // ő ú
      {"\xe2\x82\xac!", U"\u20ac!"},                   // €
      {"\xf0\x9f\x98\x80", U"\U0001F600"},
      {"a\xffz", U"a\ufffdz"},                          // stray byte
      {"\xc3", U"\ufffd"},                              // truncated
      {"\xc0\xaf", U"\ufffd\ufffd"},                    // overlong
      {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},          // surrogate
  };
  for (const Case& c : cases) {
    // A rejected sequence costs one byte at a time: the overlong pair gives two U+FFFD and the
    // encoded surrogate three, while a lead byte cut off by the end gives one.
    std::vector<char32_t> got = gfx_detail::decode_utf8(c.in);
    EXPECT_EQ(std::u32string(got.begin(), got.end()), c.want) << c.in;
  }
}

TEST_F(UiDraw, MaskClipsChildren) {
  Node& c = canvas("Canvas");
  Node& mask = box(c, "Mask", {40, 30, 60, 40});
  mask.add_component<ui::RectMask2D>();
  // The offset cancels the mask's position, 40 - 40 and 30 - 30, so unclipped the image would fill
  // the screen. The first count shows nothing spills out, the second that the inside is filled
  // completely.
  image(mask, "Big", {-40, -30, kWidth, kHeight}, {1, 0, 0, 1});  // relative to the mask's corner
  Image img = frame();
  EXPECT_EQ(count_pixels(img, 0, 0, kWidth, kHeight, is_red), 60 * 40);
  EXPECT_EQ(count_in(img, {40, 30, 60, 40}, is_red), 60 * 40);
}

TEST_F(UiDraw, WidgetTintsWhenNotInteractable) {
  Node& c = canvas("Canvas");
  ui::Image& face = image(c, "Button", {10, 10, 40, 40}, {1, 1, 1, 1});
  auto& button = face.node().add_component<ui::Button>();
  // Sets the baseline: an interactable button leaves its white face untinted.
  EXPECT_TRUE(near_rgba(frame(), 30, kHeight - 30, {255, 255, 255, 255}));
  button.set_interactable(false);
  // 200/255 grey at half alpha over the clear colour.
  EXPECT_TRUE(near_rgba(frame(), 30, kHeight - 30, {110, 110, 110, 255}));
}

TEST_F(UiDraw, SliderWithoutGraphicsShowsItsValue) {
  Node& c = canvas("Canvas");
  Node& n = box(c, "Slider", {20, 50, 120, 20});
  auto& slider = n.add_component<ui::Slider>();
  auto fill = [](Rgba p) { return p[2] > 200 && p[0] < 90; };
  // The middle of the slider, which spans 50 to 70 above the bottom.
  const int row = kHeight - 60;
  struct Case {
    float value;
    int filled_x, empty_x;
  } cases[] = {{0.25f, 20 + 12, 20 + 84}, {0.75f, 20 + 60, 20 + 114}};
  for (const Case& k : cases) {
    slider.set_value(k.value);
    Image img = frame();
    EXPECT_TRUE(fill(pixel(img, k.filled_x, row))) << "value " << k.value;
    EXPECT_FALSE(fill(pixel(img, k.empty_x, row))) << "value " << k.value;
  }
}

TEST_F(UiDraw, InterfaceScalesWhenTheTargetIsLargerThanTheScreen) {
  // The screen is half the target each way, so one screen pixel covers 2 x 2 target pixels. The
  // image, a quarter of the target's width and height in screen pixels, should fill the
  // bottom-left half by half; the second count shows no red lies elsewhere.
  set_screen_size(kWidth / 2, kHeight / 2);
  Node& c = canvas("Canvas");
  image(c, "Quarter", {0, 0, kWidth / 4.0f, kHeight / 4.0f}, {1, 0, 0, 1});  // screen pixels
  Image img = frame();
  EXPECT_EQ(count_pixels(img, 0, kHeight / 2, kWidth / 2, kHeight, is_red), kWidth / 2 * kHeight / 2);
  EXPECT_EQ(count_pixels(img, 0, 0, kWidth, kHeight, is_red), kWidth / 2 * kHeight / 2);
}

}  // namespace
}  // namespace sv::gfx_testing
