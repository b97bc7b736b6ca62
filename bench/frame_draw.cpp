// One 1280 x 720 frame as the workspace draws it — the room seen by the camera, the interface
// (panel images, a label, a slider) and, in the first case, a placed product of 20,000
// triangles (39 slats plus a blend-shape frame, textured, lit) — drawn and read back into an
// Image. The second case is the same frame without the product; their ratio is the product's
// cost. Goals on the CPU rasteriser: under 16.7 ms, ratio under 1.3. BM_FrameRatio gives the
// ratio in one run: frames of both alternate, so that both see the same machine, and the
// medians of each are compared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <memory>

#include "engine/ar/simulated_tracking.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/gfx/gfx.h"
#include "engine/gfx/png.h"
#include "engine/platform/screen.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"

namespace {

// Measures the cost of drawing one frame and reading it back, with and without a product in the
// scene. A Workspace builds the whole setup in its constructor: simulated room and camera, drawing
// backend, the optional product and a small interface. The two plain benchmarks share frame(),
// which draws once untimed and then loops; the ratio benchmark keeps two Workspaces alive and
// draws them in turn. A Workspace whose gfx is null failed to set up and holds the reason in
// error, so gfx must be tested before anything is drawn.
constexpr int kWidth = 1280, kHeight = 720;
// Counts the blend-shape frame as well: 39 slats and one frame of 500 triangles each make 20,000.
constexpr int kSlats = 40;
constexpr int kColumns = 25, kRows = 5;  // per face: 2 * 25 * 5 * 2 = 500 triangles a slat

// A slab facing -Z and +Z, subdivided like a tessellated slat profile.
std::shared_ptr<sv::Mesh> slat_mesh() {
  auto m = std::make_shared<sv::Mesh>("Slat");
  std::vector<sv::Vec3> p, n;
  std::vector<sv::Vec2> uv;
  std::vector<std::uint32_t> idx;
  for (int face = 0; face < 2; ++face) {
    const float z = face == 0 ? -0.01f : 0.01f;
    // Each face gets its own (25 + 1) * (5 + 1) = 156 vertices, because the normals differ. The
    // second face's indices therefore start at 156.
    const auto base = static_cast<std::uint32_t>(p.size());
    for (int r = 0; r <= kRows; ++r)
      for (int c = 0; c <= kColumns; ++c) {
        float u = float(c) / kColumns, v = float(r) / kRows;
        // The slab is 1 wide and 0.06 high, centred on the origin. The squared term bends both
        // faces the same way, by up to 0.001 at the top and bottom edges, so the thickness stays
        // 0.02.
        p.push_back({u - 0.5f, (v - 0.5f) * 0.06f, z + 0.004f * (v - 0.5f) * (v - 0.5f)});
        n.push_back({0, 0, face == 0 ? -1.0f : 1.0f});
        uv.push_back({u, v});
      }
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        // The corners of one cell: a, b beside it in u, d one row up, e opposite a. On the first
        // face r = 1, c = 2 gives a = 28, b = 29, d = 54, e = 55.
        std::uint32_t a = base + r * (kColumns + 1) + c, b = a + 1, d = a + kColumns + 1, e = d + 1;
        // Both branches split the cell along a-e; the second swaps the order so that the back face
        // winds the other way and faces +Z.
        if (face == 0) idx.insert(idx.end(), {a, d, e, a, e, b});  // clockwise seen from -Z
        else idx.insert(idx.end(), {a, e, d, a, b, e});
      }
  }
  m->set_positions(std::move(p));
  m->set_normals(std::move(n));
  m->set_uvs(std::move(uv));
  m->set_indices(std::move(idx));
  return m;
}

// Members are destroyed in reverse order, so gfx goes before the tracking whose camera it points
// to, and the scene goes last. Keep this order when adding fields.
struct Workspace {
  sv::Scene scene;
  std::unique_ptr<sv::SimulatedTracking> tracking;
  std::unique_ptr<sv::GfxBackend> gfx;
  std::string error;

  explicit Workspace(bool with_product) {
    sv::set_screen_size(kWidth, kHeight);
    sv::register_ui_types();
    auto t = sv::SimulatedTracking::load(SV_CONTENT_DIR "/rooms/showroom.json");
    if (!t) {
      // Returning here leaves gfx null, which is what callers test; the message is kept for their
      // skip text.
      error = t.error().message;
      return;
    }
    tracking = std::move(*t);
    // The tracking camera is given its size separately from the global screen size; both must
    // match for the view to fit the frame.
    tracking->camera().set_screen_size({kWidth, kHeight});
    auto g = sv::GfxBackend::create(sv::GfxOptions{});
    if (!g) {
      error = g.error().message;
      return;
    }
    gfx = std::move(*g);
    gfx->set_room(tracking->room());
    gfx->set_camera(&tracking->camera());

    if (with_product) {
      sv::Image fabric(64, 64);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          std::uint8_t* px = fabric.at(x, y);
          // Only green varies, from 170 to 185 in diagonal stripes: pixel (10, 8) gets 170 + 18 %
          // 16 = 172. As 64 is a multiple of 16, the stripes meet at the edges if the image
          // repeats.
          px[0] = 190, px[1] = static_cast<std::uint8_t>(170 + (x + y) % 16), px[2] = 150, px[3] = 255;
        }
      auto tex = std::make_shared<sv::Texture>();
      tex->image = std::make_shared<sv::Image>(fabric);
      auto mat = std::make_shared<sv::Material>(sv::find_shader("Standard"), "Slat");
      mat->set_main_texture(tex);
      mat->set_color({0.8f, 0.8f, 0.78f, 1});
      // One mesh and one material serve every slat, so the product's cost lies in its nodes and
      // triangles, not in separate vertex data.
      auto mesh = slat_mesh();
      sv::Node& product = scene.create_node("Product");
      product.transform().set_position({0.3f, 1.3f, 2.4f});
      for (int i = 0; i < kSlats - 1; ++i) {
        sv::Node& s = scene.create_node("Slat" + std::to_string(i), &product);
        // Slats step down by 0.032 while each is 0.06 high, so neighbours overlap. The last, i =
        // 38, sits at 0.6 - 1.216 = -0.616.
        s.transform().set_local_position({0, 0.6f - i * 0.032f, 0});
        s.transform().set_local_scale({1.4f, 1, 1});
        s.add_component<sv::MeshFilter>().mesh = mesh;
        s.add_component<sv::MeshRenderer>().set_shared_material(mat);
      }
      // The frame: a blend-shape mesh whose width is a shape weight, as the sizers drive it.
      auto frame_mesh = mesh->clone();
      std::vector<sv::Vec3> wider(frame_mesh->vertex_count());
      // Each offset is half the vertex's own x, so the ends at -0.5 and 0.5 get -0.25 and 0.25 and
      // the mesh widens evenly about its centre.
      for (std::size_t v = 0; v < wider.size(); ++v) wider[v] = {frame_mesh->positions()[v].x * 0.5f, 0, 0};
      (void)frame_mesh->add_blend_shape({"Width", wider, {}});
      sv::Node& f = scene.create_node("Frame", &product);
      f.transform().set_local_position({0, 0.64f, -0.01f});
      auto& br = f.add_component<sv::BlendShapeRenderer>();
      br.set_shared_mesh(frame_mesh);
      br.set_shared_material(mat);
      br.set_blend_shape_weight(0, 40);
    }

    sv::Node& canvas = scene.create_node("Canvas");
    sv::ui::add_rect(canvas);
    canvas.add_component<sv::ui::Canvas>();
    // Adds a coloured image under the canvas and returns its node, so that the buttons below can
    // add to it.
    auto panel = [&](const char* name, sv::Vec2 amin, sv::Vec2 amax, sv::Vec2 size, sv::Color c) -> sv::Node& {
      sv::Node& n = scene.create_node(name, &canvas);
      auto& rt = sv::ui::add_rect(n);
      rt.anchor_min = amin, rt.anchor_max = amax, rt.size_delta = size;
      n.add_component<sv::ui::Image>().color = c;
      return n;
    };
    panel("TopBar", {0, 1}, {1, 1}, {0, 90}, {0.1f, 0.1f, 0.12f, 0.85f});
    panel("BottomBar", {0, 0}, {1, 0}, {0, 140}, {0.1f, 0.1f, 0.12f, 0.85f});
    for (int i = 0; i < 5; ++i) {
      sv::Node& b = panel("Button", {0.1f + 0.2f * i, 0}, {0.1f + 0.2f * i, 0}, {120, 90}, {0.95f, 0.95f, 0.95f, 1});
      // 70 is half the bottom bar's height of 140, as the label's -45 below is half the top bar's
      // 90.
      b.get_component<sv::ui::RectTransform>()->anchored_position = {0, 70};
      b.add_component<sv::ui::Button>();
    }
    sv::Node& label = scene.create_node("SizeLabel", &canvas);
    auto& lrt = sv::ui::add_rect(label);
    lrt.anchor_min = lrt.anchor_max = {0.5f, 1};
    lrt.size_delta = {600, 80};
    lrt.anchored_position = {0, -45};
    auto& text = label.add_component<sv::ui::Text>();
    text.text = "120 x 80\ncm";
    text.font_size = 30;
    text.alignment = sv::ui::TextAnchor::middle_center;
    text.color = {1, 1, 1, 1};
    sv::Node& slider = scene.create_node("Width", &canvas);
    auto& srt = sv::ui::add_rect(slider);
    srt.anchor_min = srt.anchor_max = {0.5f, 0};
    srt.size_delta = {700, 30};
    srt.anchored_position = {0, 170};
    slider.add_component<sv::ui::Slider>().set_value(0.4f);
  }
};

void frame(benchmark::State& state, bool with_product) {
  Workspace w(with_product);
  if (!w.gfx) {
    state.SkipWithError(("no drawing backend: " + w.error).c_str());
    return;
  }
  // First frame uploads; the loop measures the steady state.
  if (auto r = w.gfx->draw(&w.scene); !r) {
    state.SkipWithError(r.error().message.c_str());
    return;
  }
  std::size_t triangles = 0;
  for (auto _ : state) {
    auto r = w.gfx->draw(&w.scene);
    // The read-back belongs to the timed frame, so the figure covers getting the pixels out as
    // well as drawing them.
    auto img = w.gfx->read_pixels();
    benchmark::DoNotOptimize(img);
    triangles = w.gfx->last_frame_stats().triangles;
    if (!r || !img) state.SkipWithError("frame failed");
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["draw_calls"] = w.gfx->last_frame_stats().draw_calls;
  state.SetLabel(w.gfx->description());
}

void BM_FrameWithProduct(benchmark::State& state) { frame(state, true); }
void BM_FrameWithoutProduct(benchmark::State& state) { frame(state, false); }

// Wall time is used, so work the backend does on other threads is counted too.
BENCHMARK(BM_FrameWithProduct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameWithoutProduct)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes a copy, so sorting leaves the caller's samples in order. For an even count it returns the
// upper middle value: with 200 samples, the 101st smallest. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_FrameRatio(benchmark::State& state) {
  Workspace with(true), without(false);
  if (!with.gfx || !without.gfx) {
    state.SkipWithError(("no drawing backend: " + with.error + without.error).c_str());
    return;
  }
  // Both scenes draw once before timing, so neither one's first-frame uploads fall into the
  // samples.
  for (Workspace* w : {&with, &without})
    if (!w->gfx->draw(&w->scene)) {
      state.SkipWithError("first frame failed");
      return;
    }
  using clock = std::chrono::steady_clock;
  std::vector<double> product, room;
  // Times one draw and read-back in milliseconds with its own clock, since the benchmark's timer
  // sees only the pair.
  auto one = [&](Workspace& w, std::vector<double>& into) {
    const auto t0 = clock::now();
    auto r = w.gfx->draw(&w.scene);
    auto img = w.gfx->read_pixels();
    benchmark::DoNotOptimize(img);
    into.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
    if (!r || !img) state.SkipWithError("frame failed");
  };
  for (auto _ : state) {
    one(with, product);
    one(without, room);
  }
  // SV_BENCH_PNG=DIR keeps the last frame of each, to look at.
  if (const char* dir = std::getenv("SV_BENCH_PNG"))
    for (auto [w, name] : {std::pair{&with, "/frame_with_product.png"}, std::pair{&without, "/frame_room.png"}})
      if (auto img = w->gfx->read_pixels()) (void)sv::write_png(std::string(dir) + name, *img);
  state.counters["product_ms"] = median(product);
  state.counters["room_ms"] = median(room);
  // Medians of 13 ms and 10 ms give 1.3, the goal's limit. A room median of 0 gives 0 instead of a
  // division by zero.
  state.counters["ratio"] = median(room) > 0 ? median(product) / median(room) : 0;
  state.counters["product_draw_calls"] =
      with.gfx->last_frame_stats().draw_calls - without.gfx->last_frame_stats().draw_calls;
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
  state.SetLabel(with.gfx->description());
}
// The fixed count yields 200 samples of each scene; the time reported per iteration covers both
// frames together, so read the counters for the separate figures.
BENCHMARK(BM_FrameRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace
