// shadeview in the browser: the same App, start screen and script runner as the desktop's
// `demo`, on the page's canvas, with the data service that served the page as its service.
//
// The page (index.html) passes what to do in its address:
//   ?script=NAME   after the start screen, runs the packaged scripts/NAME.txt (default: tour)
//   ?script=none   only the start screen, then the app by hand
//   ?snapshot=FILE ends the script with `snapshot FILE` (a path in the app's data folder):
//                  the screen as drawn, as the desktop's `shadeview run` takes it
//   ?speed=N       frames of the script per animation frame (default 1)
// and reads the app's progress from window.shadeview (state, status, log, timings, the mean
// frame time `frame_ms`, and `xr` while an AR session runs: ar_view.h). Tests drive the app
// further with more script lines (Module._sv_page_run("lines"), or Module.svScript taken by
// _sv_page_script() as tools/browser/drive-page.js does), each ending in "script-done" again,
// and time frames with _sv_page_time_frames(N).
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/capture/Screenshot.h"  // set_png_writer
#include "apps/shadeview/app.h"
#include "apps/shadeview/commands.h"  // make_backend
#include "apps/shadeview/script.h"
#include "apps/shadeview/status.h"
#include "apps/shadeview/web/ar_view.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/packaged.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/gfx/gfx.h"
#include "engine/platform/capture.h"
#include "engine/platform/screens.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/rect_transform.h"

EM_JS(void, sv_page_state, (const char* state, const char* detail), {
  var s = window.shadeview = window.shadeview || {};
  s.state = UTF8ToString(state);
  s.detail = UTF8ToString(detail);
  s.times = s.times || {};
  s.times[s.state] = performance.now();
  if (Module.svStore) Module.svStore();
  if (Module.onState) Module.onState(s.state, s.detail);
});

EM_JS(char*, sv_page_param, (const char* name), {
  var v = new URLSearchParams(location.search).get(UTF8ToString(name));
  if (v === null) return 0;
  var n = lengthBytesUTF8(v) + 1, p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});

EM_JS(void, sv_page_frame_ms, (double ms), {
  var s = window.shadeview = window.shadeview || {};
  s.frame_ms = ms;
});

EM_JS(void, sv_page_point, (double x, double y), {
  var s = window.shadeview = window.shadeview || {};
  s.point = x < 0 ? null : [x, y];
});

EM_JS(char*, sv_page_take_script, (), {
  var v = Module.svScript;
  Module.svScript = null;
  if (typeof v !== 'string') return 0;
  var n = lengthBytesUTF8(v) + 1, p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});

EM_JS(char*, sv_page_origin, (), {
  var v = location.origin, n = lengthBytesUTF8(v) + 1, p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});

namespace {

std::string param(const char* name, std::string fallback) {
  char* v = sv_page_param(name);
  if (!v) return fallback;
  std::string out = v;
  std::free(v);
  return out;
}

int fail(const char* state, const std::string& why) {
  std::fprintf(stderr, "shadeview: %s\n", why.c_str());
  sv_page_state(state, why.c_str());
  return 1;
}

}  // namespace

namespace sv {

// The desktop's make_backend; the canvas' size is polled by the page (main), for whichever
// backend draws at the time.
Result<std::unique_ptr<GfxBackend>> make_backend(App& app, GfxMode mode) {
  GfxOptions o;
  o.mode = mode;
  auto gfx = GfxBackend::create(o);
  if (!gfx) return gfx.error();
  (*gfx)->set_room(app.tracking().room());
  (*gfx)->set_tracking(&app.tracking());
  (*gfx)->set_camera(&app.tracking().camera());
  (*gfx)->attach(app.loop());
  app::set_png_writer([](const std::string& path, const Image& image) { return write_png(path, image); });
  return gfx;
}

}  // namespace sv

namespace {

// The browser draws the canvas and runs its own work (network reports, input, storage,
// the workers' file calls) only between animation frames, so the page does in steps what
// the desktop's loops do in one go: the start screen, then the script a line at a time,
// its `frames` and `wait` a few frames per animation frame, then the app by hand.
class Page {
 public:
  Page(sv::App& app, std::string script, std::string script_name, int frames_per_step)
      : app_(app), printer_(true), script_name_(std::move(script_name)), per_step_(frames_per_step) {
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
    runner_ = std::make_unique<sv::ScriptRunner>(app_, out_);
    runner_->capture = [this](const std::string& file) -> sv::Result<void> {
      if (auto r = runner_->run_line("frames 1"); !r) return r;
      auto image = sv::capture_screen();
      if (!image) return image.error();
      return sv::write_png(file, *image);
    };
    runner_->snapshot = runner_->capture;
  }

  // More lines for the script (a test's): they run after what is left of it, and the page
  // says "script-done" again at their end.
  void add_lines(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
    if (phase_ == Phase::by_hand) phase_ = Phase::script;
  }

  // N frames as the script's `frames` runs them, each drawn and read back whole (capture
  // reads the pixels, which waits for the GPU's work of that frame): milliseconds a frame.
  // Negative when the app is not in the workspace or a frame cannot be read.
  double time_frames(int n) {
    if (phase_ != Phase::by_hand || n <= 0) return -1;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      if (auto r = runner_->run_line("frames 1"); !r) return -1;
      if (auto image = sv::capture_screen(); !image) return -1;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() / n;
  }

  void step() {
    const auto now = std::chrono::steady_clock::now();
    const float dt = std::chrono::duration<float>(now - last_).count();
    last_ = now;
    switch (phase_) {
      case Phase::start: return start_step(dt);
      case Phase::script: return script_step();
      case Phase::by_hand: return app_.frame(dt);
      case Phase::ended: return;
    }
  }

 private:
  enum class Phase { start, script, by_hand, ended };

  void end(const char* state, const std::string& detail) {
    std::fprintf(stderr, "shadeview: %s\n", detail.c_str());
    sv_page_state(state, detail.c_str());
    phase_ = Phase::ended;
  }

  void start_step(float dt) {
    if (!opened_) {
      opened_ = true;
      if (auto r = app_.open_screen(0); !r) return end("failed", r.error().message);
    }
    app_.loop().frame(dt);
    printer_.poll(app_.scene());
    if (sv::pending_screen())
      if (auto r = sv::perform_pending_screen(); !r) return end("failed", r.error().message);
    if (app_.screen() == 1) {
      printer_.finish();
      sv_page_state("workspace", "");
      sv::offer_ar_view();
      phase_ = lines_.empty() ? Phase::by_hand : Phase::script;
      return;
    }
    if (printer_.in_end_state()) {
      std::string said = printer_.status();
      if (!printer_.end_reason().empty()) said += " (" + printer_.end_reason() + ")";
      end("failed", "start-up ended: " + said);
    }
  }

  void script_step() {
    int frames = per_step_;
    while (frames > 0) {
      if (pending_frames_ > 0) {
        const int n = std::min(pending_frames_, frames);
        if (auto r = runner_->run_line("frames " + std::to_string(n)); !r) return fail_line(r.error().message);
        pending_frames_ -= n;
        frames -= n;
        continue;
      }
      if (next_ >= lines_.size()) {
        std::cout << out_.str();
        sv_page_state("script-done", script_name_.c_str());
        phase_ = Phase::by_hand;
        return;
      }
      const std::string line = lines_[next_++];
      std::istringstream words(line);
      std::string command;
      words >> command;
      if (command == "frames" || command == "wait") {
        double amount = 0;
        words >> amount;
        // `wait` is game time in frames of 1/60 s, as the runner counts it.
        pending_frames_ = command == "frames" ? static_cast<int>(amount)
                                              : static_cast<int>(std::ceil(amount / runner_->frame_dt - 1e-6));
        continue;
      }
      if (auto r = runner_->run_line(line); !r) return fail_line(r.error().message);
      if (command == "capture" || command == "snapshot") sv_page_state("captured", line.c_str());
      --frames;  // every other command ran at least one frame of its own
    }
  }

  void fail_line(const std::string& why) {
    std::cout << out_.str();
    end("failed", script_name_ + ":" + std::to_string(next_) + ": " + why);
  }

  sv::App& app_;
  sv::StatusPrinter printer_;
  std::ostringstream out_;
  std::unique_ptr<sv::ScriptRunner> runner_;
  std::vector<std::string> lines_;
  std::string script_name_;
  std::size_t next_ = 0;
  int pending_frames_ = 0;
  int per_step_ = 1;
  bool opened_ = false;
  Phase phase_ = Phase::start;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

std::unique_ptr<sv::App> g_app;
std::unique_ptr<sv::GfxBackend> g_gfx;
std::unique_ptr<Page> g_page;

// A lost WebGL context (the browser reclaimed the GPU, a tab in the background) takes every
// buffer, texture and program with it; the scene stays. Once the browser gives the context
// back, a new backend uploads everything again from the scene at its next draw.
bool g_context_lost = false;
bool g_context_restored = false;

EM_BOOL on_context_lost(int, const void*, void*) {
  g_context_lost = true;
  sv::log_warning("the WebGL context was lost; drawing resumes when the browser restores it");
  return EM_TRUE;  // asks the browser for a restore
}

EM_BOOL on_context_restored(int, const void*, void*) {
  g_context_restored = true;
  return EM_TRUE;
}

void step() {
  if (g_context_restored) {
    g_context_restored = g_context_lost = false;
    g_gfx.reset();
    auto gfx = sv::make_backend(*g_app, sv::GfxMode::window);
    if (!gfx) {
      fail("failed", "drawing after the WebGL context came back: " + gfx.error().message);
      return;
    }
    g_gfx = std::move(*gfx);
    sv_page_state("context-restored", "");
  }
  const auto begin = std::chrono::steady_clock::now();
  g_page->step();
  // The page's cost of a frame (update and draw), averaged over half a second of frames.
  static double sum = 0;
  static int count = 0;
  sum += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  if (++count == 30) {
    sv_page_frame_ms(sum / count);
    sum = 0;
    count = 0;
  }
}

}  // namespace

// For tests driving the page: more script lines, and where a node is on the screen.
extern "C" EMSCRIPTEN_KEEPALIVE void sv_page_run(const char* lines) {
  if (g_page) g_page->add_lines(lines);
}

// A node by its path of names from a scene root ("Canvas/ARMenu/ModePanel/SizeToggle").
static sv::Node* node_at(sv::Scene& scene, std::string_view path) {
  std::vector<sv::Node*> level = scene.roots();
  sv::Node* found = nullptr;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    const auto it = std::find_if(level.begin(), level.end(), [&](sv::Node* n) { return n->name() == name; });
    if (it == level.end()) return nullptr;
    found = *it;
    level = found->children();
  }
  return found;
}

extern "C" EMSCRIPTEN_KEEPALIVE void sv_page_node_point(const char* path) {
  sv::Node* node = g_app ? node_at(g_app->scene(), path) : nullptr;
  const auto at = node ? sv::ui::screen_center(*node) : std::nullopt;
  if (at) sv_page_point(at->x, at->y);
  else sv_page_point(-1, -1);
}

// The drivers' hooks (tools/browser/drive-page.js): more script lines, and a frame timing.
// The lines are the page's Module.svScript (a string), taken once.
extern "C" EMSCRIPTEN_KEEPALIVE void sv_page_script() {
  char* text = sv_page_take_script();
  if (!g_page || !text) return std::free(text);
  sv_page_state("script-running", "");
  g_page->add_lines(text);
  std::free(text);
}

extern "C" EMSCRIPTEN_KEEPALIVE double sv_page_time_frames(int n) { return g_page ? g_page->time_frames(n) : -1; }

int main() {
  using namespace sv;
  // The page mounted the browser's storage here before starting the module (index.html).
  const std::string data = "/data/shadeview";
  char* origin = sv_page_origin();
  AppOptions ao;
  ao.service = origin;
  std::free(origin);
  ao.data = data;
  g_app = std::make_unique<App>(ao);
  if (auto r = g_app->init(); !r) return fail("failed", r.error().message);
  auto gfx = make_backend(*g_app, GfxMode::window);
  if (!gfx) return fail("failed", "drawing: " + gfx.error().message);
  g_gfx = std::move(*gfx);
  g_app->loop().add_first_poller([] {
    if (g_gfx) g_gfx->poll_events();
  });
  std::printf("Drawing: %s\n", g_gfx->description().c_str());
  sv_page_state("starting", g_gfx->description().c_str());

  const std::string script_name = param("script", "tour");
  std::string text;
  if (script_name != "none") {
    auto script = read_packaged_text("scripts/" + script_name + ".txt");
    if (!script) return fail("failed", script.error().message);
    text = *script;
    if (const std::string snapshot = param("snapshot", ""); !snapshot.empty())
      text += "\nsnapshot " + (std::filesystem::path(data) / snapshot).string() + "\n";
  }
  const int per_step = std::max(1, std::atoi(param("speed", "1").c_str()));
  g_page = std::make_unique<Page>(*g_app, text, script_name, per_step);
  emscripten_set_webglcontextlost_callback("#canvas", nullptr, EM_TRUE, on_context_lost);
  emscripten_set_webglcontextrestored_callback("#canvas", nullptr, EM_TRUE, on_context_restored);
  install_ar_view(*g_app, g_gfx, [] { step(); });
  emscripten_set_main_loop(step, 0, false);
  return 0;
}
