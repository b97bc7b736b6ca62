// The 3-D passes: placement through the camera, winding and culling, lighting, textures,
// transparency, blend shapes and uploads on change.
#include <cmath>
#include <map>

#include "engine/ar/camera.h"
#include "gfx_fixture.h"

namespace sv::gfx_testing {
namespace {

using SceneDraw = GfxTest;

TEST_F(SceneDraw, ClearColourFillsAnEmptyFrame) {
  gfx->set_clear_color({0.2f, 0.4f, 0.6f, 1});
  Image img = frame();
  ASSERT_EQ(img.width, kWidth);
  EXPECT_EQ(count_pixels(img, 0, 0, kWidth, kHeight, [](Rgba p) {
              return std::abs(p[0] - 51) > 1 || std::abs(p[1] - 102) > 1 || std::abs(p[2] - 153) > 1 || p[3] != 255;
            }),
            0);
}

// The cube must land where the AR camera's own projection (used for raycasts) puts it.
TEST_F(SceneDraw, CubeAppearsWhereTheCameraProjectsIt) {
  struct Case {
    Vec3 camera_pos, target;
    Vec2 offset;  // of the cube from the target, along the camera's right and up
  } cases[] = {
      {{0, 0, 0}, {0, 0, 6}, {1.5f, 1.0f}},     // right and up
      {{0, 0, 0}, {0, 0, 7}, {-2.0f, -0.8f}},   // left and down
      {{0, 1.5f, -2}, {3, 1.2f, 0}, {0.8f, -0.5f}},  // turned towards +X, looking down a little
  };
  ArCamera cam;
  cam.set_screen_size({kWidth, kHeight});
  gfx->set_camera(&cam);
  for (const Case& c : cases) {
    scene.clear();
    cam.set_pose(c.camera_pos, Quat(1, 0, 0, 0));
    cam.look_at(c.target);
    const Vec3 at = c.target + cam.right() * c.offset.x + cam.up() * c.offset.y;
    cube(at, unlit_color({1, 0, 0, 1}), Vec3(0.6f));
    Image img = frame();
    Vec3 s = cam.world_to_screen(at);
    int x = int(s.x), y = kHeight - 1 - int(s.y);  // screen y up, image rows top first
    ASSERT_TRUE(x > 2 && x < kWidth - 3 && y > 2 && y < kHeight - 3) << "case off screen";
    EXPECT_TRUE(near_rgba(img, x, y, {255, 0, 0, 255})) << "cube at " << at.x << "," << at.y << "," << at.z;
    // Mirror image of the spot stays clear: catches flipped axes.
    EXPECT_TRUE(near_rgba(img, kWidth - 1 - x, kHeight - 1 - y, kClear));
    EXPECT_EQ(count_pixels(img, 0, 0, kWidth, kHeight, [](Rgba p) { return p[0] > 200 && p[1] < 40; }) > 20, true);
  }
}

// A quad faces -Z: seen from in front it draws, from behind it is culled unless double-sided.
TEST_F(SceneDraw, BackFacesAreCulledUnlessDoubleSided) {
  struct Case {
    Vec3 eye;
    Quat rotation;
    bool double_sided, visible;
  } cases[] = {
      {{0, 0, -3}, Quat(1, 0, 0, 0), false, true},
      {{0, 0, 3}, quat_angle_axis(180, {0, 1, 0}), false, false},
      {{0, 0, 3}, quat_angle_axis(180, {0, 1, 0}), true, true},
  };
  for (const Case& c : cases) {
    scene.clear();
    auto m = unlit_color({0, 1, 0, 1});
    m->set_double_sided(c.double_sided);
    quad({0, 0, 0}, m, Vec3(2));
    look_from(c.eye, c.rotation);
    Image img = frame();
    EXPECT_EQ(near_rgba(img, kWidth / 2, kHeight / 2, {0, 255, 0, 255}), c.visible)
        << "eye z " << c.eye.z << " double-sided " << c.double_sided;
  }
}

TEST_F(SceneDraw, MirroredScaleKeepsOutsideFacesVisible) {
  quad({0, 0, 0}, unlit_color({0, 0, 1, 1}), Vec3(-2, 2, 2));
  look_from({0, 0, -3}, Quat(1, 0, 0, 0));
  EXPECT_TRUE(near_rgba(frame(), kWidth / 2, kHeight / 2, {0, 0, 255, 255}));
}

// Light is added in linear light and written as sRGB: a matt white face the key light meets
// at 60 degrees gets half the light of one facing it, which sRGB shows far brighter than
// half. (PBR Neutral takes 0.04 off values this dark; it is put back before comparing.)
TEST_F(SceneDraw, KeyLightFollowsTheCosineInLinearLight) {
  gfx->set_lighting({.direction = {0, 0, 1}, .intensity = 0.5f, .environment = 0, .shadows = false});
  auto matt = std::make_shared<Material>(find_shader("Standard"), "Matt");
  matt->set_float("_Glossiness", 0);
  quad({-0.9f, 0, 3}, matt, Vec3(1.2f));
  Node& turned = quad({0.9f, 0, 3}, matt, Vec3(1.2f));
  turned.transform().set_rotation(quat_angle_axis(60, {0, 1, 0}));
  Image img = frame();
  ArCamera cam;
  cam.set_screen_size({kWidth, kHeight});
  auto linear_at = [&](Vec3 w) {
    Vec3 s = cam.world_to_screen(w);
    const float c = pixel(img, int(s.x), kHeight - 1 - int(s.y))[0] / 255.0f;
    return (c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f)) + 0.04f;
  };
  const float facing = linear_at({-0.9f, 0, 3}), at_60 = linear_at({0.9f, 0, 3});
  EXPECT_NEAR(facing, 0.5f, 0.05f);
  EXPECT_NEAR(at_60 / facing, 0.5f, 0.06f);
  const Vec3 s60 = cam.world_to_screen({0.9f, 0, 3});
  EXPECT_GT(pixel(img, int(s60.x), kHeight - 1 - int(s60.y))[0], 115)
      << "a quarter of the light shows as almost half the brightness in sRGB";
}

// A linear material colour is written through the sRGB encoding: glTF's "Red"
// (0.9, 0.1, 0.1) of Blender's exports shows as (0.955, 0.349, 0.349), and a display colour
// brought to linear light comes back out as it was.
TEST_F(SceneDraw, LinearColoursAreWrittenAsSrgb) {
  struct Case {
    Color linear;
    Rgba shown;
  } cases[] = {
      {{0.9f, 0.1f, 0.1f, 1}, {244, 89, 89, 255}},
      {display_to_linear({41 / 255.0f, 49 / 255.0f, 51 / 255.0f, 1}), {41, 49, 51, 255}},
      {{0.5f, 0.5f, 0.5f, 1}, {188, 188, 188, 255}},
  };
  for (const Case& c : cases) {
    scene.clear();
    quad({0, 0, 2}, unlit_color(c.linear), Vec3(1));
    EXPECT_TRUE(near_rgba(frame(), kWidth / 2, kHeight / 2, c.shown, 1));
  }
}

// Image rows run top to bottom; uv v = 1 is the top of the picture.
TEST_F(SceneDraw, MainTextureScaleAndOffsetTile) {
  Image tex(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      std::uint8_t* p = tex.at(x, y);
      p[0] = x < 4 ? 255 : 0;      // left red, right blue
      p[2] = x < 4 ? 0 : 255;
      p[1] = y < 4 ? 255 : 0;      // top rows get green too
      p[3] = 255;
    }
  struct Case {
    Vec2 scale, offset;
    bool red[4];  // at the centres of the four vertical quarters, left to right
  } cases[] = {
      {{1, 1}, {0, 0}, {true, true, false, false}},
      {{2, 1}, {0, 0}, {true, false, true, false}},
      {{1, 1}, {0.5f, 0}, {false, false, true, true}},
  };
  for (const Case& c : cases) {
    scene.clear();
    auto m = std::make_shared<Material>(find_shader("Unlit/Texture"), "Tex");
    auto t = make_texture(tex);
    m->set_main_texture(t);
    m->set_main_texture_scale(c.scale);
    m->set_main_texture_offset(c.offset);
    // Fill the frame exactly: 60 degree fov at distance d sees 2 d tan 30 high.
    const float d = 2.0f, h = 2 * d * std::tan(glm::radians(30.0f)), w = h * kWidth / kHeight;
    quad({0, 0, d}, m, {w, h, 1});
    look_from({0, 0, 0}, Quat(1, 0, 0, 0));
    Image img = frame();
    for (int q = 0; q < 4; ++q) {
      int x = kWidth * (2 * q + 1) / 8;
      Rgba lower = pixel(img, x, kHeight * 3 / 4);
      EXPECT_EQ(lower[0] > 200, c.red[q]) << "scale " << c.scale.x << " offset " << c.offset.x << " quarter " << q;
      EXPECT_EQ(lower[2] > 200, !c.red[q]);
      EXPECT_LT(lower[1], 40) << "the lower half shows the picture's lower rows";
      EXPECT_GT(pixel(img, x, kHeight / 4)[1], 200) << "the upper half shows the picture's top rows";
    }
  }
}

TEST_F(SceneDraw, TransparentMaterialBlendsOverWhatIsBehind) {
  auto glass = std::make_shared<Material>(find_shader("Transparent"), "Glass");
  glass->set_color({1, 0, 0, 1});
  quad({0, 0, 2}, glass, Vec3(1));
  look_from({0, 0, 0}, Quat(1, 0, 0, 0));
  const Rgba alone = pixel(frame(), kWidth / 2, kHeight / 2);  // lit, at full alpha
  scene.clear();
  quad({0, 0, 4}, unlit_color({0, 0, 1, 1}), Vec3(3));
  glass->set_color({1, 0, 0, 0.5f});
  quad({0, 0, 2}, glass, Vec3(1));
  Image img = frame();
  EXPECT_TRUE(near_rgba(img, kWidth / 2, kHeight / 2, {(alone[0] + 1) / 2, alone[1] / 2, (alone[2] + 255) / 2, 255}, 3));
  // Outside the glass only the blue wall.
  EXPECT_TRUE(near_rgba(img, kWidth / 2 + 35, kHeight / 2, {0, 0, 255, 255}));
}

// A picked RAL colour reaches the model with alpha 0.75; an opaque material still draws
// opaque (and writes a solid pixel), only a transparent one lets the wall through.
TEST_F(SceneDraw, PaintedAlphaOnlyBlendsOnTransparentMaterials) {
  look_from({0, 0, 0}, Quat(1, 0, 0, 0));
  for (const char* shader : {"Unlit/Color", "Transparent"}) {
    SCOPED_TRACE(shader);
    scene.clear();
    auto painted = std::make_shared<Material>(find_shader(shader), "Painted");
    painted->set_color({1, 0, 0, 1});
    quad({0, 0, 2}, painted, Vec3(1));
    const Rgba alone = pixel(frame(), kWidth / 2, kHeight / 2);
    scene.clear();
    quad({0, 0, 4}, unlit_color({0, 0, 1, 1}), Vec3(3));
    painted->set_color({1, 0, 0, 0.75f});
    quad({0, 0, 2}, painted, Vec3(1));
    const bool blends = std::string_view(shader) == "Transparent";
    const Rgba expected = blends ? Rgba{(alone[0] * 3 + 2) / 4, alone[1] * 3 / 4, (alone[2] * 3 + 255 + 2) / 4, 255} : alone;
    EXPECT_TRUE(near_rgba(frame(), kWidth / 2, kHeight / 2, expected, 3));
  }
  // A lit opaque material: whatever its shading, it looks the same with the wall behind.
  scene.clear();
  auto frame_paint = std::make_shared<Material>(find_shader("Standard"), "Frame");
  frame_paint->set_color({1, 0, 0, 0.75f});
  quad({0, 0, 2}, frame_paint, Vec3(1));
  look_from({0, 0, 0}, Quat(1, 0, 0, 0));
  const Rgba alone = pixel(frame(), kWidth / 2, kHeight / 2);
  quad({0, 0, 4}, unlit_color({0, 0, 1, 1}), Vec3(3));
  Image img = frame();
  EXPECT_TRUE(near_rgba(img, kWidth / 2, kHeight / 2, alone, 0)) << "the wall shows through an opaque frame";
  EXPECT_EQ(img.at(kWidth / 2, kHeight / 2)[3], 255);
}

TEST_F(SceneDraw, OpaqueInFrontHidesTransparentBehind) {
  auto glass = std::make_shared<Material>(find_shader("Transparent"), "Glass");
  glass->set_color({1, 0, 0, 0.5f});
  quad({0, 0, 4}, glass, Vec3(3));            // created first, farther
  quad({0, 0, 2}, unlit_color({0, 1, 0, 1}));  // opaque, nearer
  look_from({0, 0, 0}, Quat(1, 0, 0, 0));
  EXPECT_TRUE(near_rgba(frame(), kWidth / 2, kHeight / 2, {0, 255, 0, 255}));
}

TEST_F(SceneDraw, TwoTransparentLayersComposeFarToNear) {
  // Unlit layers, so that the composed value is plain arithmetic.
  auto red = std::make_shared<Material>(find_shader("Transparent"), "Red");
  red->set_color({1, 0, 0, 0.5f});
  auto green = std::make_shared<Material>(find_shader("Transparent"), "Green");
  green->set_color({0, 1, 0, 0.5f});
  for (auto* m : {&red, &green}) {
    auto unlit = std::make_shared<Material>(find_shader("Unlit/Color"), (*m)->name);
    unlit->set_color((*m)->color());
    unlit->set_alpha_mode(AlphaMode::blend);
    *m = unlit;
  }
  quad({0, 0, 2}, green);          // nearer, created first
  quad({0, 0, 3}, red, Vec3(2));   // farther
  look_from({0, 0, 0}, Quat(1, 0, 0, 0));
  // red over clear, then green over that: 0.5 green + 0.25 red + 0.25 clear.
  EXPECT_TRUE(near_rgba(frame(), kWidth / 2, kHeight / 2, {64 + 5, 128 + 5, 5, 255}, 4));
}

TEST_F(SceneDraw, BlendShapeWeightMovesTheDrawnMeshAndUploadsOnlyOnChange) {
  auto mesh = make_primitive_mesh(PrimitiveType::quad);
  BlendShape shift{"Shift", std::vector<Vec3>(mesh->vertex_count(), Vec3(1.5f, 0, 0)), {}};
  ASSERT_TRUE(mesh->add_blend_shape(shift));
  Node& n = scene.create_node("Blend");
  n.transform().set_position({0, 0, 3});
  auto& r = n.add_component<BlendShapeRenderer>();
  r.set_shared_mesh(mesh);
  r.set_shared_material(unlit_color({1, 1, 0, 1}));
  look_from({0, 0, 0}, Quat(1, 0, 0, 0));

  Image rest = frame();
  EXPECT_EQ(gfx->last_frame_stats().mesh_uploads, 1);
  EXPECT_TRUE(near_rgba(rest, kWidth / 2, kHeight / 2, {255, 255, 0, 255}));
  frame();
  EXPECT_EQ(gfx->last_frame_stats().mesh_uploads, 0) << "unchanged: nothing is sent again";

  r.set_blend_shape_weight(0, 100);
  Image moved = frame();
  EXPECT_EQ(gfx->last_frame_stats().mesh_uploads, 1);
  EXPECT_TRUE(near_rgba(moved, kWidth / 2, kHeight / 2, kClear)) << "moved away from the centre";
  ArCamera cam;
  cam.set_screen_size({kWidth, kHeight});
  Vec3 s = cam.world_to_screen({1.5f, 0, 3});
  EXPECT_TRUE(near_rgba(moved, int(s.x), kHeight - 1 - int(s.y), {255, 255, 0, 255}));
}

TEST_F(SceneDraw, EditedMeshIsSentAgainAndTexturesOnlyOnRevision) {
  auto mesh = make_primitive_mesh(PrimitiveType::quad);
  Node& n = scene.create_node("Edited");
  n.transform().set_position({0, 0, 3});
  n.add_component<MeshFilter>().mesh = mesh;
  auto& r = n.add_component<MeshRenderer>();
  auto m = std::make_shared<Material>(find_shader("Unlit/Texture"), "T");
  Image white(2, 2);
  std::fill(white.pixels.begin(), white.pixels.end(), 255);
  auto tex = make_texture(white);
  m->set_main_texture(tex);
  r.set_shared_material(m);
  look_from({0, 0, 0}, Quat(1, 0, 0, 0));

  frame();
  EXPECT_EQ(gfx->last_frame_stats().mesh_uploads, 1);
  EXPECT_EQ(gfx->last_frame_stats().texture_uploads, 1);
  frame();
  EXPECT_EQ(gfx->last_frame_stats().mesh_uploads, 0);
  EXPECT_EQ(gfx->last_frame_stats().texture_uploads, 0);

  std::vector<Vec3> p = mesh->positions();
  for (Vec3& v : p) v.x -= 1.5f;
  mesh->set_positions(p);
  for (int i = 0; i < 4; ++i) tex->image->pixels[i * 4 + 1] = 0;  // magenta
  ++tex->revision;
  Image img = frame();
  EXPECT_EQ(gfx->last_frame_stats().mesh_uploads, 1);
  EXPECT_EQ(gfx->last_frame_stats().texture_uploads, 1);
  EXPECT_TRUE(near_rgba(img, kWidth / 2, kHeight / 2, kClear));
  ArCamera cam;
  cam.set_screen_size({kWidth, kHeight});
  Vec3 s = cam.world_to_screen({-1.5f, 0, 3});
  EXPECT_TRUE(near_rgba(img, int(s.x), kHeight - 1 - int(s.y), {255, 0, 255, 255}));
}

TEST_F(SceneDraw, HiddenRenderersAndInactiveNodesDrawNothing) {
  Node& a = cube({0, 0, 3}, unlit_color({1, 0, 0, 1}));
  look_from({0, 0, 0}, Quat(1, 0, 0, 0));
  a.get_component<MeshRenderer>()->set_enabled(false);
  EXPECT_TRUE(near_rgba(frame(), kWidth / 2, kHeight / 2, kClear));
  a.get_component<MeshRenderer>()->set_enabled(true);
  a.set_active(false);
  EXPECT_TRUE(near_rgba(frame(), kWidth / 2, kHeight / 2, kClear));
  a.set_active(true);
  EXPECT_TRUE(near_rgba(frame(), kWidth / 2, kHeight / 2, {255, 0, 0, 255}));
}

// Broken data draws what it can and never reads out of range.
TEST_F(SceneDraw, MeshWithBadIndicesAndNoNormalsStillDraws) {
  auto mesh = std::make_shared<Mesh>("Broken");
  mesh->set_positions({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}});
  mesh->set_indices({0, 1, 2, 0, 2, 3, 0, 2, 99, 7});  // one bad triangle, a loose tail
  Node& n = scene.create_node("Broken");
  n.transform().set_position({0, 0, 3});
  n.add_component<MeshFilter>().mesh = mesh;
  n.add_component<MeshRenderer>().set_shared_material(std::make_shared<Material>());
  look_from({0, 0, 0}, Quat(1, 0, 0, 0));
  Image img = frame();
  const Rgba p = pixel(img, kWidth / 2, kHeight / 2);
  EXPECT_GT(p[0], 180) << "a lit white face towards the camera";
  EXPECT_NEAR(p[0], p[2], 3) << "in grey light";
  EXPECT_EQ(gfx->last_frame_stats().triangles, 2u);
}

// A material's "_SideOffsetX" moves the mesh's sides outward in its own space: a 2 m quad
// (1 m in its mesh, scaled by 2) with 0.25 grows by 0.5 m at each side.
TEST_F(SceneDraw, SideOffsetMovesTheMeshSidesOutward) {
  look_from({0, 0, -4}, Quat(1, 0, 0, 0));
  auto row_width = [&](float offset) {
    scene.clear();
    auto m = unlit_color({0, 1, 0, 1});
    m->set_float("_SideOffsetX", offset);
    quad({0, 0, 0}, m, Vec3(2));
    Image img = frame();
    return count_pixels(img, 0, kHeight / 2, kWidth, kHeight / 2 + 1, [](Rgba p) { return p[1] > 200 && p[0] < 40; });
  };
  const int plain = row_width(0);
  const int wide = row_width(0.25f);
  ASSERT_GT(plain, 10);
  EXPECT_NEAR(static_cast<double>(wide) / plain, 1.5, 0.03);
}

// Parts with the same mesh and the same material (a blind's slats) are drawn as instances
// of one draw, each where its own transform puts it; a part with a material of its own (a
// painted copy), or none hidden among them, is not mixed in.
TEST_F(SceneDraw, PartsSharingMeshAndMaterialAreOneDrawEachInItsPlace) {
  struct Case {
    const char* what;
    bool paint_last, hide_second;
    int draws;
  } cases[] = {
      {"all alike", false, false, 1},
      {"the last painted", true, false, 2},
      {"the second hidden", false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene.clear();
    auto red = unlit_color({1, 0, 0, 1});
    std::vector<Node*> parts;
    for (int i = 0; i < 4; ++i) {
      parts.push_back(&cube({-1.5f + i * 1.0f, 0, 6}, red, Vec3(0.5f)));
      if (i > 0)
        parts.back()->get_component<MeshFilter>()->mesh = parts[0]->get_component<MeshFilter>()->mesh;
    }
    if (c.paint_last) parts[3]->get_component<MeshRenderer>()->set_shared_material(unlit_color({0, 0, 1, 1}));
    if (c.hide_second) parts[1]->set_active(false);
    Image img = frame();
    EXPECT_EQ(gfx->last_frame_stats().draw_calls, c.draws);
    for (int i = 0; i < 4; ++i) {
      const int x = kWidth / 2 + static_cast<int>((-1.5f + i * 1.0f) / 6 * (kHeight / 2) / std::tan(glm::radians(30.0f)));
      const int y = kHeight / 2;
      Rgba want = {255, 0, 0, 255};
      if (c.paint_last && i == 3) want = {0, 0, 255, 255};
      if (c.hide_second && i == 1) want = kClear;
      EXPECT_TRUE(near_rgba(img, x, y, want)) << "part " << i;
    }
  }
}

// Blend-shape parts of one mesh at the same weights (a blind's slats, each deformed to the
// blind's height) share one upload and are one draw, each where its transform puts it; a
// part at other weights is its own shape, drawn as such; a weight change reaches only the
// part it was made on.
TEST_F(SceneDraw, BlendShapePartsAtTheSameWeightsAreOneDraw) {
  struct Case {
    const char* what;
    float last_weight;  // the others are at 50
    int draws, uploads;
  } cases[] = {
      {"all at one weight", 50, 1, 1},
      {"the last at another", 100, 2, 2},
  };
  look_from({0, 0, 0}, Quat(1, 0, 0, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene.clear();
    auto mesh = make_primitive_mesh(PrimitiveType::quad);
    BlendShape up{"Up", std::vector<Vec3>(mesh->vertex_count(), Vec3(0, 1, 0)), {}};
    ASSERT_TRUE(mesh->add_blend_shape(up));
    auto yellow = unlit_color({1, 1, 0, 1});
    std::vector<BlendShapeRenderer*> parts;
    for (int i = 0; i < 4; ++i) {
      Node& n = scene.create_node("Slat" + std::to_string(i));
      n.transform().set_position({-1.5f + i * 1.0f, -0.5f, 6});
      n.transform().set_local_scale(Vec3(0.5f));
      auto& r = n.add_component<BlendShapeRenderer>();
      r.set_shared_mesh(mesh);
      r.set_shared_material(yellow);
      r.set_blend_shape_weight(0, i == 3 ? c.last_weight : 50);
      parts.push_back(&r);
    }
    Image img = frame();
    EXPECT_EQ(gfx->last_frame_stats().draw_calls, c.draws);
    EXPECT_EQ(gfx->last_frame_stats().mesh_uploads, c.uploads);
    auto at = [&](int i, float y) {
      const float f = (kHeight / 2) / std::tan(glm::radians(30.0f)) / 6;
      return std::pair{kWidth / 2 + static_cast<int>((-1.5f + i * 1.0f) * f), kHeight / 2 - static_cast<int>(y * f)};
    };
    for (int i = 0; i < 4; ++i) {
      // Raised by half (or all) of the shape: centre 0.5 * weight / 100 above the node.
      const float lift = -0.5f + 0.5f * (i == 3 ? c.last_weight : 50) / 100;
      auto [x, y] = at(i, lift);
      EXPECT_TRUE(near_rgba(img, x, y, {255, 255, 0, 255})) << "part " << i;
    }
    // One part moved on: it alone changes; the others keep their shape.
    parts[0]->set_blend_shape_weight(0, 0);
    img = frame();
    auto [x0, y0] = at(0, -0.5f);
    EXPECT_TRUE(near_rgba(img, x0, y0, {255, 255, 0, 255}));
    auto [x1, y1] = at(1, -0.25f);
    EXPECT_TRUE(near_rgba(img, x1, y1, {255, 255, 0, 255}));
    auto [x1a, y1a] = at(1, -0.5f - 0.2f);
    EXPECT_TRUE(near_rgba(img, x1a, y1a, kClear)) << "the second part stayed raised";
  }
}

// A dense mesh seen small is drawn through a coarser form of it (a level of detail whose
// error stays under half a pixel): fewer triangles, the same pixels covered.
TEST_F(SceneDraw, ADenseMeshSeenSmallIsDrawnCoarserAndLooksTheSame) {
  auto grid = std::make_shared<Mesh>("Grid");
  constexpr int kCells = 40;
  std::vector<Vec3> p;
  std::vector<std::uint32_t> idx;
  for (int r = 0; r <= kCells; ++r)
    for (int q = 0; q <= kCells; ++q) {
      const float x = q / float(kCells) - 0.5f, y = r / float(kCells) - 0.5f;
      p.push_back({x, y, 0.2f * (x * x + y * y)});  // a shallow dish, so coarser is not free
    }
  for (int r = 0; r < kCells; ++r)
    for (int q = 0; q < kCells; ++q) {
      std::uint32_t a = r * (kCells + 1) + q, b = a + 1, d = a + kCells + 1, e = d + 1;
      idx.insert(idx.end(), {a, d, e, a, e, b});
    }
  grid->set_positions(std::move(p));
  grid->set_indices(std::move(idx));
  Node& n = scene.create_node("Grid");
  n.add_component<MeshFilter>().mesh = grid;
  auto& r = n.add_component<MeshRenderer>();
  auto green = unlit_color({0, 1, 0, 1});
  green->set_double_sided(true);
  r.set_shared_material(green);
  const std::size_t full = static_cast<std::size_t>(kCells * kCells * 2);
  for (float distance : {4.0f, 8.0f}) {
    SCOPED_TRACE(distance);
    n.transform().set_position({0, 0, distance});
    Image img = frame();
    EXPECT_LT(gfx->last_frame_stats().triangles, full / 2);
    EXPECT_GT(gfx->last_frame_stats().triangles, 2u);
    // The square covers the same pixels either way: its centre and just inside its corners.
    const float half = 0.5f / distance * (kHeight / 2) / std::tan(glm::radians(30.0f));
    for (Vec2 at : {Vec2(0, 0), Vec2(-0.8f, -0.8f), Vec2(0.8f, 0.8f)}) {
      const int x = kWidth / 2 + static_cast<int>(at.x * half), y = kHeight / 2 + static_cast<int>(at.y * half);
      if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) continue;
      EXPECT_TRUE(near_rgba(img, x, y, {0, 255, 0, 255})) << x << "," << y;
    }
  }
}

// A floor seen at a slant keeps its stripes with anisotropic filtering: the picture of a far
// row still swings from dark to light; without it the stripes there blur to grey (the mip
// level follows how fast the floor recedes, not how fast the stripes change across it).
TEST(Anisotropy, StripesOnAFloorAtASlantStaySharp) {
  // Black and white stripes across u, two texels each, on a 4 x 4 m floor tiled 32 times.
  Image stripes(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = stripes.at(x, y);
      p[0] = p[1] = p[2] = (x / 2) % 2 ? 255 : 0;
      p[3] = 255;
    }
  std::map<int, int> swing;  // by anisotropy
  for (int anisotropy : {1, 4}) {
    SCOPED_TRACE(anisotropy);
    set_screen_size(160, 120);
    GfxOptions o = options(160, 120);
    o.anisotropy = anisotropy;
    auto g = GfxBackend::create(o);
    if (!g) GTEST_SKIP() << "no EGL device could be created: " << g.error().message;
    auto& gfx = *g;
    gfx->set_view(CameraView::perspective({0, 0.4f, 0}, quat_from_euler({8, 0, 0}), 60, 160.0f / 120));
    Scene scene;
    Node& n = create_primitive(PrimitiveType::quad, scene);
    n.transform().set_position({0, 0, 4});
    n.transform().set_rotation(quat_from_euler({90, 0, 0}));
    n.transform().set_local_scale({4, 8, 1});
    auto m = std::make_shared<Material>(find_shader("Unlit/Texture"), "Stripes");
    m->set_main_texture(make_texture(stripes));
    m->set_main_texture_scale({8, 16});
    m->set_double_sided(true);
    n.get_component<MeshRenderer>()->set_shared_material(m);
    ASSERT_TRUE(gfx->draw(&scene));
    auto img = gfx->read_pixels();
    ASSERT_TRUE(img);
    // The row of the picture a few metres along the floor, across its middle.
    int lo = 255, hi = 0;
    for (int x = 40; x < 120; ++x) {
      lo = std::min(lo, pixel(*img, x, 70)[0]);
      hi = std::max(hi, pixel(*img, x, 70)[0]);
    }
    swing[anisotropy] = hi - lo;
  }
  set_screen_size(1280, 720);
  EXPECT_GT(swing[4], swing[1] + 40) << "with: " << swing[4] << ", without: " << swing[1];
}

}  // namespace
}  // namespace sv::gfx_testing
