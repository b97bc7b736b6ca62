// The slat family: layout box, piece counts and positions, the scene-wide rebuild, the roll
// routines and how a roll position shows.
#include <gtest/gtest.h>

#include <cmath>
#include <ranges>

#include "app/shutters/SlatShutter.h"
#include "app/shutters/Szalagfuggony.h"
#include "engine/core/log.h"
#include "tests/shutters/shutters_fixture.h"

namespace sv::app {

namespace {

using namespace sv::app;

// Binary-exact sizes, so "exactly k pitches" really is exact: slats 0.125 m tall with a
// 0.125 m gap (pitch 0.25 m), a product 2 m tall at raw height 0.
constexpr float kSlat = 0.125f;
constexpr float kGap = 0.125f;

struct Blind {
  shtest::Scene s{100, 300, 200, 300};
  sv::Node* root = nullptr;

  template <class T>
  T& make(float top, float bottom, float endHeight = kSlat) {
    root = &s.scene.create_node("Blind");
    T& b = root->add_component<T>();
    b.topPadding = top;
    b.bottomPadding = bottom;
    b.itemPadding = kGap;
    b.shutterPrefab.node = &s.slat_template("Slat", 1.0f, kSlat);
    b.endPrefab.node = &s.slat_template("End", 1.0f, endHeight);
    b.hider = &s.scene.create_node("Hider", root);
    b.shower = &s.scene.create_node("Shower", root);
    s.frame();
    return b;
  }
};

struct CountCase {
  const char* what;
  float top, bottom;
  int zsaluzia, garazskapu;
};

class PieceCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(PieceCount, FollowsTheBoxHeightInSlatPitches) {
  const CountCase& k = GetParam();
  {
    Blind b;
    auto& z = b.make<Zsaluzia>(k.top, k.bottom);
    EXPECT_EQ(z.piece_count(), k.zsaluzia) << k.what;
  }
  {
    Blind b;
    auto& g = b.make<Garazskapu>(k.top, k.bottom);
    EXPECT_EQ(g.piece_count(), k.garazskapu) << k.what;
  }
  {
    Blind b;
    auto& v = b.make<Savrolo>(k.top, k.bottom);
    EXPECT_EQ(v.piece_count(), k.zsaluzia) << k.what;
  }
  {
    Blind b;
    auto& t = b.make<BoundingTest>(k.top, k.bottom);
    EXPECT_EQ(t.piece_count(), k.zsaluzia) << k.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shutters, PieceCount,
    ::testing::Values(CountCase{"1.5 m: exactly six pitches", 0.25f, 0.25f, 6, 8},
                      CountCase{"a millimetre more", 0.2490234375f, 0.25f, 7, 9},
                      CountCase{"two metres: eight pitches", 0, 0, 8, 10},
                      CountCase{"no slat area", 0.75f, 1.25f, 0, 2}));

TEST(SlatShutter, BoxHangsBelowTheOriginInsideThePaddings) {
  Blind b;
  auto& z = b.make<Zsaluzia>(0.25f, 0.125f);
  z.leftPadding = 0.1f;
  z.rightPadding = 0.2f;
  b.s.frame();
  // Raw 0: 2 m, less the paddings.
  EXPECT_FLOAT_EQ(z.cube->transform().local_scale().y, 1.625f);
  EXPECT_NEAR(z.cube->transform().local_scale().x, 0.7f, 1e-6f);
  EXPECT_FLOAT_EQ(z.cube->transform().local_position().y, -0.25f - 0.8125f);
  z.backPadding = 0.05f;
  b.s.c->SetRAWHeight(1);
  // Raw 1: 3 m; the box follows at once, so the rebuild is laid out for 3 m.
  EXPECT_FLOAT_EQ(z.cube->transform().local_scale().y, 2.625f);
  EXPECT_FLOAT_EQ(z.cube->transform().local_position().z, 0.05f);
  EXPECT_EQ(z.piece_count(), 11);  // 2.625 / 0.25 = 10.5
}

// At start the model stands at the sliders' start (raw 0 and 0): the label says that size,
// not the item's largest.
TEST(SlatShutter, LabelShowsTheModelsOwnSizeAtStart) {
  Blind b;
  b.make<Zsaluzia>(0, 0);
  EXPECT_EQ(b.s.label->text, "100 x 200\ncm");
  Blind t;
  t.make<BoundingTest>(0, 0);
  EXPECT_EQ(t.s.label->text, "100 x 200\ncm");
  Blind g;
  g.make<Garazskapu>(0, 0);
  EXPECT_EQ(g.s.label->text, "100 x 200\ncm");
  Blind r;
  r.make<Savrolo>(0, 0);
  EXPECT_EQ(r.s.label->text, "100 x 200\ncm");
}

TEST(SlatShutter, PiecesStandFromTheBottomUpwardsWithTheEndPieceLowest) {
  Blind b;
  auto& z = b.make<Zsaluzia>(0.25f, 0.25f);
  auto pieces = z.pieces();
  ASSERT_EQ(pieces.size(), 6u);
  const float bottom = z.cube->transform().position().y - 0.75f;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Centres at the box's bottom + half a slat + i pitches, in metres.
    EXPECT_NEAR(pieces[i]->transform().position().y, bottom + kSlat / 2 + 0.25f * i, 1e-5f) << i;
    EXPECT_EQ(pieces[i]->tag(), "REDONY_ITEM");
    // The piece keeps the template's world height inside the stretched box.
    auto* r = pieces[i]->get_component<sv::Renderer>();
    EXPECT_NEAR(r->bounds().size().y, kSlat, 1e-5f);
  }
  EXPECT_EQ(pieces[0]->name(), "End");
  EXPECT_EQ(pieces[1]->name(), "Slat");
  EXPECT_EQ(z.shutter.get(), pieces.back());
}

TEST(SlatShutter, WidthEventSetsEveryPiecesWidthShape) {
  Blind b;
  auto& z = b.make<Zsaluzia>(0.25f, 0.25f);
  b.s.c->SetRAWWidth(0.25f);
  for (sv::Node* p : z.pieces()) EXPECT_FLOAT_EQ(p->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(0), 25);
  EXPECT_FLOAT_EQ(z.wnum, 0.25f);
}

TEST(Garazskapu, TwoMorePiecesOnTheirRunningEdgesAndABoxAsWideAsTheDoor) {
  Blind b;
  auto& g = b.make<Garazskapu>(0.25f, 0.25f, /*endHeight=*/0.375f);
  g.leftPadding = g.rightPadding = 0.05f;
  b.s.c->SetRAWWidth(0.5f);  // 200 cm
  EXPECT_NEAR(g.cube->transform().local_scale().x, 1.9f, 1e-6f);
  auto pieces = g.pieces();
  ASSERT_EQ(pieces.size(), 8u);  // six pitches and two more
  const float hw = 1.5f;
  // The end piece's own height sets the first step; the slats' the others.
  float c = -0.5f;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_NEAR(pieces[i]->transform().local_position().y, c, 1e-6f) << i;
    EXPECT_NEAR(pieces[i]->transform().local_scale().x, 1 / 1.9f, 1e-6f);
    c += ((i == 0 ? 0.375f : kSlat) + kGap) / hw;
  }
  EXPECT_EQ(pieces[0]->name(), "End");
  EXPECT_FLOAT_EQ(pieces[3]->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(0), 50);
}

TEST(Savrolo, SlatsOnlyAndTheBoxFollowsTheWidth) {
  Blind b;
  auto& v = b.make<Savrolo>(0.25f, 0.25f);
  b.s.c->SetRAWWidth(1);
  EXPECT_FLOAT_EQ(v.cube->transform().local_scale().x, 3.0f);
  for (sv::Node* p : v.pieces()) EXPECT_EQ(p->name(), "Slat");
}

TEST(BoundingTest, AWidthChangeIsOnlyStored) {
  Blind b;
  auto& t = b.make<BoundingTest>(0.25f, 0.25f);
  t.leftPadding = 0.1f;
  b.s.frame();
  t.CreateShutter(true);
  const auto before = t.pieces();
  const sv::Vec3 scale = before[2]->transform().local_scale();
  b.s.c->SetRAWWidth(0.8f);
  EXPECT_FLOAT_EQ(t.wnum, 0.8f);
  EXPECT_EQ(t.pieces(), before);
  EXPECT_EQ(before[2]->transform().local_scale(), scale);
  EXPECT_FLOAT_EQ(before[2]->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(0), 0);
  EXPECT_NEAR(t.lastWidth, 1 / 0.9f, 1e-6f);
}

TEST(SlatShutter, ARebuildRemovesEveryProductsTaggedPieces) {
  Blind b;
  auto& z = b.make<Zsaluzia>(0.25f, 0.25f);
  // Another product's strip, elsewhere in the scene.
  sv::Node& other = b.s.scene.create_node("OtherStrip");
  other.set_tag("REDONY_ITEM");
  sv::Ref<sv::Node> otherRef(&other);
  auto old = z.pieces();
  b.s.c->SetRAWHeight(0.5f);
  b.s.frame();
  EXPECT_FALSE(otherRef);
  for (sv::Node* p : z.pieces()) EXPECT_EQ(std::find(old.begin(), old.end(), p), old.end());
  EXPECT_EQ(b.s.scene.find_all_with_tag("REDONY_ITEM").size(), static_cast<std::size_t>(z.piece_count()));
}

TEST(SlatShutter, MissingHiderStopsTheStartAndLaterEventsReportIt) {
  shtest::Scene s;
  sv::Node& root = s.scene.create_node("Blind");
  auto& z = root.add_component<Zsaluzia>();
  z.shutterPrefab.node = &s.slat_template("Slat", 1, kSlat);
  sv::LogCapture log;
  s.frame();
  EXPECT_TRUE(log.contains("Zsaluzia.hider")) << log.text();
  EXPECT_FALSE(z.cube);
  log.clear();
  s.c->SetRAWHeight(0.5f);  // still subscribed
  EXPECT_TRUE(log.contains("Zsaluzia.cube")) << log.text();
}

TEST(SlatShutter, UpThenDownRunTwoRoutinesAndStopEndsBoth) {
  Blind b;
  auto& z = b.make<Zsaluzia>(0.25f, 0.25f);
  z.yOffset = 0.5f;
  z.speed = 1;
  z.Up();    // towards 1.5, one second
  z.Down();  // towards 0, half a second
  b.s.frame(0.1f);
  // Both wrote this frame; Down resumed later.
  const float afterOne = z.yOffset;
  EXPECT_LT(afterOne, 0.5f);
  z.Stop();
  b.s.frame(0.1f);
  b.s.frame(0.1f);
  EXPECT_FLOAT_EQ(z.yOffset, afterOne);
}

TEST(SlatShutter, RollRoutineReachesItsEndAndZeroSpeedNeverMoves) {
  Blind b;
  auto& z = b.make<Zsaluzia>(0.25f, 0.25f);
  z.speed = 3;
  z.Up();
  for (int i = 0; i < 40; ++i) b.s.frame(1.0f / 60);
  EXPECT_FLOAT_EQ(z.yOffset, 1.5f);
  z.speed = 0;
  z.Down();
  b.s.frame(0.1f);
  EXPECT_FLOAT_EQ(z.yOffset, 1.5f);
  z.Stop();
  // Start equal to the end: set at once.
  z.Up();
  EXPECT_FLOAT_EQ(z.yOffset, 1.5f);
}

TEST(SlatShutter, RaisedVenetianBlindGathersItsSlatsUnderTheHead) {
  Blind b;
  auto& z = b.make<Zsaluzia>(0.25f, 0.25f);
  auto pieces = z.pieces();
  const float top = z.cube->transform().position().y + 0.75f;
  const float barLow = pieces[0]->transform().position().y;
  z.yOffset = 0.5f;  // a third of the way up
  b.s.frame();
  EXPECT_NEAR(pieces[0]->transform().position().y, barLow + 0.5f, 1e-5f);
  // The slats the bar has met are packed flat on it; the ones above still hang.
  EXPECT_LT(pieces[1]->get_component<sv::Renderer>()->bounds().size().y, kSlat * 0.5f);
  EXPECT_NEAR(pieces[5]->get_component<sv::Renderer>()->bounds().size().y, kSlat, 1e-5f);
  z.yOffset = 1.5f;  // fully raised
  b.s.frame();
  float highest = -1e9f, lowest = 1e9f;
  for (sv::Node* p : pieces) {
    auto bb = p->get_component<sv::Renderer>()->bounds();
    highest = std::max(highest, bb.max().y);
    lowest = std::min(lowest, bb.min().y);
  }
  EXPECT_LE(highest, top + 1e-5f);
  EXPECT_GT(lowest, top - 0.5f);  // one pack under the head, not a curtain
  z.yOffset = 0;  // lowered again: exactly the layout
  b.s.frame();
  EXPECT_NEAR(pieces[0]->transform().position().y, barLow, 1e-6f);
  EXPECT_NEAR(pieces[1]->get_component<sv::Renderer>()->bounds().size().y, kSlat, 1e-5f);
}

TEST(Garazskapu, RaisedDoorRollsItsPiecesIntoTheHead) {
  Blind b;
  auto& g = b.make<Garazskapu>(0.25f, 0.25f);
  // Eight pieces, of which the two above the box's top stand inside the head box from the
  // start, as they do after any roll back down: none shows outside the box.
  EXPECT_EQ(g.piece_count(), 8);
  EXPECT_EQ(g.visible_piece_count(), 6);
  g.yOffset = 0.75f;  // half way
  b.s.frame();
  EXPECT_EQ(g.visible_piece_count(), 3);
  g.yOffset = 1.5f;
  b.s.frame();
  EXPECT_EQ(g.visible_piece_count(), 0);
  // Hidden pieces are still found and replaced by the next rebuild.
  b.s.c->SetRAWHeight(0);
  b.s.frame();
  EXPECT_EQ(b.s.scene.find_all_with_tag("REDONY_ITEM").size(), 8u);
}

}  // namespace

}  // namespace sv::app

namespace sv::app {
namespace {

// A box that holds a whole number of pieces up to a rounding error gets that number; any
// real fraction of a piece more still gets one more.
TEST(SlatShutter, PieceCountsTakeASmallTolerance) {
  struct Case {
    float fit;
    int pieces;
  };
  const Case cases[] = {{12.0f, 12},  {12.000001f, 12}, {12.0004f, 12}, {12.01f, 13}, {11.5f, 12},
                        {0.5f, 1},    {0.0f, 0},        {-3.0f, 0},     {std::nanf(""), 0}};
  for (const Case& k : cases) EXPECT_EQ(SlatShutter::PieceCount(k.fit), k.pieces) << k.fit;
}

// A slat template without the blend-shape mesh the width needs fails the rebuild, but the
// piece it had made is tagged: the next rebuild removes it, so no orphans pile up.
TEST(SlatShutter, APieceOfAFailedRebuildGoesWithTheNext) {
  shtest::Scene s{100, 300, 200, 300};
  sv::Node& root = s.scene.create_node("Blind");
  auto& z = root.add_component<Zsaluzia>();
  z.itemPadding = 0.05f;
  sv::Node& plain = s.templates.create_node("Plain");
  plain.add_component<sv::MeshFilter>().mesh = shtest::box_mesh({-0.5f, -0.1f, -0.01f}, {0.5f, 0.1f, 0.01f});
  plain.add_component<sv::MeshRenderer>();
  z.shutterPrefab.node = &plain;
  z.endPrefab.node = &plain;
  z.hider = &s.scene.create_node("Hider", &root);
  z.shower = &s.scene.create_node("Shower", &root);
  s.frame();
  for (int i = 0; i < 3; ++i) {
    s.c->SetRAWWidth(0.1f * static_cast<float>(i));
    s.frame();
  }
  int plains = 0;
  for (sv::MeshRenderer* r : root.get_components_in_children<sv::MeshRenderer>(true))
    plains += r->node().name() == "Plain" && !r->node().destroy_pending();
  EXPECT_LE(plains, 1);
}

}  // namespace
}  // namespace sv::app

namespace sv::app {
namespace {

// The panel's Open gathers the curtain into the box and Close lowers it, each through the
// roll, and each ends with the finish signal once the roll is over.
TEST(SlatShutter, OpenRollsUpCloseRollsDownEachWithTheFinishSignal) {
  shtest::Scene s{100, 300, 200, 300};
  sv::Node& root = s.scene.create_node("Blind");
  auto& z = root.add_component<Garazskapu>();
  z.itemPadding = 0.01f;
  z.speed = 1;
  z.shutterPrefab.node = &s.slat_template("Slat", 1.0f, 0.1f);
  z.endPrefab.node = &s.slat_template("End", 1.0f, 0.1f);
  s.frame();
  const float box = z.cube->transform().local_scale().y;
  ASSERT_GT(box, 0.5f);
  const int lowered = z.visible_piece_count();
  s.openClose->OnOpenedEvent.raise();
  for (int i = 0; i < 30; ++i) s.frame(0.02f);
  EXPECT_GT(z.roll_offset(), 0.0f);
  EXPECT_LT(z.roll_offset(), box);
  EXPECT_EQ(s.openClose->finished, 0) << "not before the roll is over";
  for (int i = 0; i < 300 && s.openClose->finished == 0; ++i) s.frame(0.02f);
  EXPECT_FLOAT_EQ(z.roll_offset(), box);
  EXPECT_EQ(s.openClose->finished, 1);
  EXPECT_EQ(z.visible_piece_count(), 0) << "gathered into the box";
  s.openClose->OnClosedEvent.raise();
  for (int i = 0; i < 300 && s.openClose->finished == 1; ++i) s.frame(0.02f);
  EXPECT_FLOAT_EQ(z.roll_offset(), 0.0f);
  EXPECT_EQ(s.openClose->finished, 2);
  EXPECT_EQ(z.visible_piece_count(), lowered);
}

}  // namespace
}  // namespace sv::app

namespace sv::app {
namespace {

// At heights that hold no whole number of bands, the top band of a roller product ends at
// its box's top (under the cassette) instead of standing above it, and nothing is lower
// than the box's bottom.
TEST(Savrolo, NoPieceStandsOutsideItsBox) {
  for (float raw : {0.0f, 0.13f, 0.5f, 0.77f, 1.0f}) {
    SCOPED_TRACE(raw);
    shtest::Scene s{100, 300, 50, 250};
    sv::Node& root = s.scene.create_node("Zebra");
    auto& z = root.add_component<Savrolo>();
    z.topPadding = 0.085f;
    z.shutterPrefab.node = &s.slat_template("Band", 1.0f, 0.1f);
    s.frame();
    s.c->SetRAWHeight(raw);
    s.frame();
    const sv::Vec3 centre = z.cube->transform().position();
    const float top = centre.y + 0.5f * z.cube->transform().lossy_scale().y;
    const float bottom = centre.y - 0.5f * z.cube->transform().lossy_scale().y;
    int shown = 0;
    for (sv::Node* p : z.pieces()) {
      auto* r = p->get_component<sv::Renderer>();
      if (!r || !p->active_in_hierarchy() || !r->enabled()) continue;
      ++shown;
      EXPECT_LE(r->bounds().max().y, top + 1e-4f);
      EXPECT_GE(r->bounds().min().y, bottom - 1e-4f);
    }
    EXPECT_GT(shown, 0);
  }
}

}  // namespace
}  // namespace sv::app
