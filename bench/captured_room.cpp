// Captured rooms: reading a capture (goal: under 50 ms a megabyte of capture text) and a
// ray against its scanned mesh (goal: under 0.2 ms a ray).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/ar/captured_room.h"
#include "engine/ar/simulated_tracking.h"

namespace {

std::string read(const std::string& name) {
  std::ifstream in(SV_BINARY_DIR "/rooms/" + name + ".json", std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void BM_LoadCapture(benchmark::State& state, const char* name) {
  const std::string text = read(name);
  if (text.empty()) {
    state.SkipWithError("the captured rooms are not in the build (./run.sh installs them)");
    return;
  }
  for (auto _ : state) {
    auto room = sv::parse_captured_room(text, name);
    if (!room) {
      state.SkipWithError(room.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(room->mesh.indices.data());
  }
  // bytes_per_second: 1000 / (MB/s) is the milliseconds a megabyte takes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_LoadCapture, living_room, "living_room")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadCapture, music_room, "music_room")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadCapture, office_small, "office_small")->Unit(benchmark::kMillisecond);

// Rays from the middle of the room in every direction, one per iteration.
void BM_MeshHitTest(benchmark::State& state, const char* name) {
  auto room = sv::parse_captured_room(read(name), name);
  if (!room) {
    state.SkipWithError("the captured rooms are not in the build (./run.sh installs them)");
    return;
  }
  sv::SimulatedTracking t(std::move(*room));
  const sv::Vec3 eye = t.room().default_camera.position;
  std::size_t i = 0, hits = 0;
  sv::MeshHit hit;
  for (auto _ : state) {
    const float a = static_cast<float>(i) * 2.399963f, z = 1.0f - 2.0f * static_cast<float>(i % 1024) / 1023.0f;
    const float r = std::sqrt(std::max(0.0f, 1 - z * z));
    ++i;
    hits += t.raycast_mesh(sv::Ray{eye, sv::Vec3(r * std::cos(a), z, r * std::sin(a))}, hit);
    benchmark::DoNotOptimize(hit);
  }
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(std::max<std::size_t>(i, 1));
}
BENCHMARK_CAPTURE(BM_MeshHitTest, living_room, "living_room")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MeshHitTest, music_room, "music_room")->Unit(benchmark::kMicrosecond);

// A tracking frame of a captured room: the view samples meet the mesh too.
void BM_TrackingUpdateLivingRoom(benchmark::State& state) {
  auto room = sv::parse_captured_room(read("living_room"), "living_room");
  if (!room) {
    state.SkipWithError("the captured rooms are not in the build (./run.sh installs them)");
    return;
  }
  sv::SimulatedTracking t(std::move(*room));
  for (auto _ : state) t.update(1.0f / 60);
}
BENCHMARK(BM_TrackingUpdateLivingRoom)->Unit(benchmark::kMicrosecond);

}  // namespace
