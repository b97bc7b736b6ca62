// Raycast from the screen centre, as the placement does every frame, against a room of 20
// detected planes; and one tracking update (view sampling, detection, feature points).
// Goal: both a small part of a 0.5 ms workspace frame.
#include <benchmark/benchmark.h>

#include "bench/room_builder.h"
#include "engine/ar/simulated_tracking.h"

namespace {

using namespace sv;

// Floor, ceiling-less box of 4 walls, a table, and 14 panels (shelves, cupboard fronts,
// a U-shaped window wall section) of 4 to 8 vertices, several across the centre ray.
Room room_of_20() {
  sv::bench::RoomBuilder b({0, 1.5f, -1.5f}, {0, 1.4f, 2.5f}, 0.9f);
  const auto up = PlaneAlignment::horizontal_up, wall = PlaneAlignment::vertical;
  for (int i = 0; i < 14; ++i) {
    float z = 0.2f + 0.15f * static_cast<float>(i);
    float x = (i % 2 ? -0.3f : 0.3f) * static_cast<float>(i % 4);
    if (i % 3 == 0)  // glass-like frames across the view: concave, the centre ray passes some
      b.add("panel" + std::to_string(i), wall, {x, 0.2f, z}, {0, 0, -1},
            {{-0.6f, 0}, {0.6f, 0}, {0.6f, 2}, {0.2f, 2}, {0.2f, 0.5f}, {-0.2f, 0.5f}, {-0.2f, 2}, {-0.6f, 2}});
    else if (i % 3 == 1)
      b.add("panel" + std::to_string(i), wall, {x, 0.4f, z}, {0, 0, -1}, b.rect(0.8f, 1.6f));
    else
      b.add("shelf" + std::to_string(i), up, {x - 1.5f, 0.3f * static_cast<float>(i % 5), z}, {0, 1, 0}, b.flat(0.8f, 0.3f));
  }
  return std::move(b.room);
}

void BM_RaycastScreenCentre(benchmark::State& state) {
  SimulatedTracking ar(room_of_20());
  ar.detect_all();
  Vec2 centre(static_cast<float>(1080 / 2), static_cast<float>(1920 / 2));
  std::vector<ArHit> hits;
  std::size_t total = 0;
  for (auto _ : state) {
    ar.raycast(centre, hits);
    total += hits.size();
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["planes"] = static_cast<double>(ar.planes().size());
  state.counters["hits_per_ray"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RaycastScreenCentre);

// The convenience form that returns a fresh vector each time.
void BM_RaycastScreenCentreAllocating(benchmark::State& state) {
  SimulatedTracking ar(room_of_20());
  ar.detect_all();
  Vec2 centre(540, 960);
  for (auto _ : state) {
    auto hits = ar.raycast(centre);
    benchmark::DoNotOptimize(hits.data());
  }
}
BENCHMARK(BM_RaycastScreenCentreAllocating);

void BM_TrackingUpdate20Planes(benchmark::State& state) {
  Room room = room_of_20();
  // 200 feature points spread over the first five surfaces.
  RoomPointCloud cloud{"pts", {}};
  for (int i = 0; i < 200; ++i) {
    float a = static_cast<float>(i) * 0.37f;
    cloud.points.push_back({std::sin(a) * 2.5f, 0.1f + std::fmod(a, 2.4f), 2.49f});
  }
  room.point_clouds.push_back(cloud);
  SimulatedTracking ar(std::move(room));
  for (auto _ : state) ar.update(1.0f / 60);
  state.counters["planes_detected"] = static_cast<double>(ar.planes().size());
}
BENCHMARK(BM_TrackingUpdate20Planes);

void BM_TrackingUpdateShowroom(benchmark::State& state) {
  auto ar = SimulatedTracking::load(SV_CONTENT_DIR "/rooms/showroom.json");
  if (!ar) {
    state.SkipWithError(ar.error().message.c_str());
    return;
  }
  for (auto _ : state) (*ar)->update(1.0f / 60);
}
BENCHMARK(BM_TrackingUpdateShowroom);

}  // namespace
