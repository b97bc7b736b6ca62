#include "apps/shadeview/script.h"

#include <chrono>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "apps/shadeview/app.h"
#include "apps/shadeview/status.h"
#include "engine/time/clock.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/core/log.h"
#include "engine/core/node_file.h"
#include "engine/core/scene.h"
#include "engine/platform/input.h"
#include "engine/platform/screen.h"
#include "engine/platform/screens.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui.h"

namespace sv {

struct ScriptRunner::Sink {
  LogSink previous;
};

namespace {

std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

Result<float> number(const std::string& w) {
  try {
    std::size_t used = 0;
    float v = std::stof(w, &used);
    if (used != w.size()) throw std::invalid_argument(w);
    return v;
  } catch (...) {
    return make_error(ErrorKind::parse, "not a number: " + w);
  }
}

Result<Vec3> vec3(const std::vector<std::string>& w) {
  if (w.size() != 4) return make_error(ErrorKind::parse, w[0] + " needs X Y Z");
  Vec3 v;
  for (int i = 0; i < 3; ++i) {
    auto n = number(w[static_cast<std::size_t>(i) + 1]);
    if (!n) return n.error();
    v[i] = *n;
  }
  return v;
}

// The text after the first `skip` words, as written.
std::string rest_after(std::string_view line, int skip) {
  std::size_t i = 0;
  for (int k = 0; k < skip; ++k) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  }
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  std::string_view r = line.substr(i);
  while (!r.empty() && std::isspace(static_cast<unsigned char>(r.back()))) r.remove_suffix(1);
  return std::string(r);
}

// A node by path from a scene root. A segment may pick among same-named siblings with an
// index: "Canvas/Grid/Categorie[1]" is the second "Categorie" under Grid.
Node* find_path(Scene& scene, std::string_view path) {
  std::vector<Node*> level = scene.roots();
  Node* found = nullptr;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view seg = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    std::size_t index = 0;
    if (auto open = seg.find('['); open != std::string_view::npos && seg.back() == ']') {
      try {
        index = std::stoul(std::string(seg.substr(open + 1, seg.size() - open - 2)));
      } catch (...) {
        return nullptr;
      }
      seg = seg.substr(0, open);
    }
    found = nullptr;
    for (Node* n : level)
      if (n->name() == seg && index-- == 0) {
        found = n;
        break;
      }
    if (!found) return nullptr;
    level = found->children();
  }
  return found;
}

std::string point_text(Vec2 p) {
  return "(" + std::to_string(static_cast<int>(p.x)) + ", " + std::to_string(static_cast<int>(p.y)) + ")";
}

}  // namespace

Result<void> pressable_at(const Scene& scene, const Node& node, Vec2 at) {
  const std::string name = node.path();
  if (!node.active_in_hierarchy()) {
    const Node* off = &node;
    for (const Node* n = &node; n; n = n->parent())
      if (!n->active_self()) off = n;
    return make_error(ErrorKind::invalid,
                      name + " is hidden: " + (off == &node ? std::string("it is inactive") : off->path() + " is inactive"));
  }
  for (const Node* n = &node; n; n = n->parent())
    if (auto* c = n->get_component<ui::Canvas>(); c && !c->visible())
      return make_error(ErrorKind::invalid, name + " is hidden: its layer " + n->path() + " is not shown");
  if (at.x < 0 || at.y < 0 || at.x >= static_cast<float>(screen_width()) || at.y >= static_cast<float>(screen_height()))
    return make_error(ErrorKind::invalid, name + " is off the screen at " + point_text(at));
  ui::RaycastHit hit = ui::raycast(scene, at);
  Node* got = hit ? hit.node() : nullptr;
  if (!got) return make_error(ErrorKind::invalid, name + " takes no press at " + point_text(at) + ": nothing there does");
  if (!got->is_child_of(node))
    return make_error(ErrorKind::invalid, name + " is covered at " + point_text(at) + " by " + got->path());
  return {};
}

ScriptRunner::ScriptRunner(App& app, std::ostream& out) : app_(app), out_(out), sink_(std::make_unique<Sink>()) {
  sink_->previous = set_log_sink([this](LogLevel, std::string_view line) {
    log_.append(line);
    log_.push_back('\n');
  });
}

ScriptRunner::~ScriptRunner() { set_log_sink(std::move(sink_->previous)); }

void ScriptRunner::frames(int n) {
  for (int i = 0; i < n; ++i) {
    auto begin = std::chrono::steady_clock::now();
    app_.frame(frame_dt);
    if (real_time) std::this_thread::sleep_until(begin + std::chrono::duration<float>(frame_dt));
  }
}

Result<void> ScriptRunner::pointer(std::string_view path, bool down, bool up) {
  Node* node = find_path(app_.scene(), path);
  if (!node) return make_error(ErrorKind::not_found, "no node " + std::string(path));
  auto at = ui::screen_center(*node);
  if (!at) return make_error(ErrorKind::invalid, std::string(path) + " has no place on the screen");
  // A press landing on something else would let the script go on as if it had worked.
  if (down)
    if (auto ok = pressable_at(app_.scene(), *node, *at); !ok) return ok;
  input().inject_mouse(*at);
  if (down) {
    input().inject_mouse(*at, MouseButton::left, true);
    frames(1);
  }
  if (up) {
    input().inject_mouse(*at, MouseButton::left, false);
    frames(1);
  }
  return {};
}

Result<void> ScriptRunner::slide(const std::string& path, float value) {
  Node* node = find_path(app_.scene(), path);
  auto* slider = node ? node->get_component_in_children<ui::Slider>(true) : nullptr;
  if (!slider) return make_error(ErrorKind::not_found, "no slider at " + path);
  // Laid out first, as for a tap: a panel shown this frame has not been placed yet.
  ui::update_layout(app_.scene());
  Vec2 at = slider->screen_point_for_value(value);
  if (auto ok = pressable_at(app_.scene(), slider->node(), at); !ok) return ok;
  input().inject_mouse(at);
  input().inject_mouse(at, MouseButton::left, true);
  frames(1);
  input().inject_mouse(at, MouseButton::left, false);
  frames(1);
  return {};
}

Result<void> ScriptRunner::wait(double seconds) {
  double end = app_.loop().clock().time_precise() + seconds;
  while (app_.loop().clock().time_precise() + 1e-6 < end) frames(1);
  return {};
}

Result<void> ScriptRunner::expect_text(const std::string& path, const std::string& expected) {
  Node* node = find_path(app_.scene(), path);
  if (!node) return make_error(ErrorKind::not_found, "expect-text: no node " + path);
  auto* text = node->get_component_in_children<ui::Text>(true);
  if (!text) return make_error(ErrorKind::not_found, "expect-text: no text at " + path);
  if (text->text != expected)
    return make_error(ErrorKind::invalid,
                      "expect-text " + path + ": expected \"" + expected + "\", found \"" + text->text + "\"");
  return {};
}

Result<void> ScriptRunner::dump_nodes(const std::string* path) {
  if (path) {
    Node* node = find_path(app_.scene(), *path);
    if (!node) return make_error(ErrorKind::not_found, "dump: no node " + *path);
    out_ << dump(*node) << "\n";
  } else {
    for (Node* r : app_.scene().roots()) out_ << dump(*r) << "\n";
  }
  return {};
}

Result<void> ScriptRunner::touch(const std::vector<std::string>& w) {
  auto id = number(w[1]), x = number(w[3]), y = number(w[4]);
  if (!id || !x || !y) return make_error(ErrorKind::parse, "touch ID PHASE X Y");
  static const std::pair<const char*, TouchPhase> phases[] = {{"began", TouchPhase::began},
                                                              {"moved", TouchPhase::moved},
                                                              {"stationary", TouchPhase::stationary},
                                                              {"ended", TouchPhase::ended}};
  for (auto& [n, p] : phases)
    if (w[2] == n) {
      input().inject_touch(static_cast<int>(*id), Vec2(*x, *y), p);
      frames(1);
      return {};
    }
  return make_error(ErrorKind::parse, "touch: unknown phase " + w[2]);
}

Result<void> ScriptRunner::pinch(Vec2 c, float from, float to) {
  constexpr int kSteps = 10;
  for (int i = 0; i <= kSteps; ++i) {
    float d = from + (to - from) * static_cast<float>(i) / kSteps;
    TouchPhase p = i == 0 ? TouchPhase::began : TouchPhase::moved;
    input().inject_touch(0, c - Vec2(d / 2, 0), p);
    input().inject_touch(1, c + Vec2(d / 2, 0), p);
    frames(1);
  }
  input().inject_touch(0, c - Vec2(to / 2, 0), TouchPhase::ended);
  input().inject_touch(1, c + Vec2(to / 2, 0), TouchPhase::ended);
  frames(1);
  return {};
}

namespace {
// An error unless the command has at least `n` arguments.
Result<void> need(const std::vector<std::string>& w, std::size_t n) {
  if (w.size() < n + 1) return make_error(ErrorKind::parse, w[0] + " needs " + std::to_string(n) + " argument(s)");
  return {};
}
}  // namespace

// Each family of commands answers the ones it knows, and nothing for the others.
Result<void> ScriptRunner::run_line(std::string_view line) {
  auto w = split_words(line);
  if (w.empty() || w[0][0] == '#') return {};
  if (auto r = pointer_command(w)) return *r;
  if (auto r = keyboard_command(w, line)) return *r;
  if (auto r = pace_command(w)) return *r;
  if (auto r = output_command(w, line)) return *r;
  return make_error(ErrorKind::parse, "unknown command " + w[0]);
}

// Taps, presses, slides, touches, pinches and the wheel.
std::optional<Result<void>> ScriptRunner::pointer_command(const std::vector<std::string>& w) {
  const std::string& cmd = w[0];
  if (cmd == "tap") {
    if (auto r = need(w, 1); !r) return r;
    return pointer(w[1], true, true);
  }
  if (cmd == "press" || cmd == "release") {
    if (auto r = need(w, 1); !r) return r;
    return pointer(w[1], cmd == "press", cmd == "release");
  }
  if (cmd == "slide") {
    if (auto r = need(w, 2); !r) return r;
    auto v = number(w[2]);
    if (!v) return v.error();
    return slide(w[1], *v);
  }
  if (cmd == "touch") {
    if (auto r = need(w, 4); !r) return r;
    return touch(w);
  }
  if (cmd == "pinch") {
    if (auto r = need(w, 4); !r) return r;
    auto x = number(w[1]), y = number(w[2]), from = number(w[3]), to = number(w[4]);
    if (!x || !y || !from || !to) return make_error(ErrorKind::parse, "pinch X Y FROM TO");
    return pinch(Vec2(*x, *y), *from, *to);
  }
  if (cmd == "wheel") {
    if (auto r = need(w, 1); !r) return r;
    auto d = number(w[1]);
    if (!d) return d.error();
    input().inject_wheel(*d);
    frames(1);
    return Result<void>{};
  }
  return std::nullopt;
}

// Text typed into the field being edited, and the editing keys.
std::optional<Result<void>> ScriptRunner::keyboard_command(const std::vector<std::string>& w, std::string_view line) {
  const std::string& cmd = w[0];
  if (cmd == "type") {
    // Into the text field that has the keyboard (tap it first); a field must have it.
    if (auto r = need(w, 1); !r) return r;
    if (!ui::keyboard_focus()) return make_error(ErrorKind::invalid, "type: no text field is being edited (tap one first)");
    input().inject_text(unescape(rest_after(line, 1)));
    frames(1);
    return Result<void>{};
  }
  if (cmd == "key") {
    if (auto r = need(w, 1); !r) return r;
    static const std::pair<const char*, Key> keys[] = {{"enter", Key::enter},   {"backspace", Key::backspace},
                                                       {"escape", Key::escape}, {"tab", Key::tab},
                                                       {"back", Key::back}};
    for (const auto& [name, k] : keys)
      if (w[1] == name) {
        input().inject_key(k);
        frames(1);
        return Result<void>{};
      }
    return make_error(ErrorKind::parse, "key: expected enter, backspace, escape, tab or back, not " + w[1]);
  }
  return std::nullopt;
}

// The camera and time: look, move, frames, wait.
std::optional<Result<void>> ScriptRunner::pace_command(const std::vector<std::string>& w) {
  const std::string& cmd = w[0];
  if (cmd == "look" || cmd == "move") {
    auto v = vec3(w);
    if (!v) return v.error();
    auto& cam = app_.tracking().camera();
    if (cmd == "look")
      cam.look_at(*v);
    else
      cam.set_position(*v);
    return Result<void>{};
  }
  if (cmd == "frames") {
    if (auto r = need(w, 1); !r) return r;
    auto n = number(w[1]);
    if (!n || *n < 0) return make_error(ErrorKind::parse, "frames needs a count");
    frames(static_cast<int>(*n));
    return Result<void>{};
  }
  if (cmd == "wait") {
    if (auto r = need(w, 1); !r) return r;
    auto s = number(w[1]);
    if (!s || *s < 0) return make_error(ErrorKind::parse, "wait needs seconds");
    return wait(*s);
  }
  return std::nullopt;
}

// What the script reads back or keeps: texts, the scene, the log, pictures.
std::optional<Result<void>> ScriptRunner::output_command(const std::vector<std::string>& w, std::string_view line) {
  const std::string& cmd = w[0];
  if (cmd == "expect-text") {
    if (auto r = need(w, 1); !r) return r;
    return expect_text(w[1], unescape(rest_after(line, 2)));
  }
  if (cmd == "dump") return dump_nodes(w.size() > 1 ? &w[1] : nullptr);
  if (cmd == "log") {
    out_ << log_;
    log_.clear();
    return Result<void>{};
  }
  if (cmd == "capture") {
    if (auto r = need(w, 1); !r) return r;
    if (!capture) return make_error(ErrorKind::invalid, "capture: no drawing backend");
    return capture(w[1]);
  }
  if (cmd == "snapshot") {
    if (auto r = need(w, 1); !r) return r;
    if (!snapshot) return make_error(ErrorKind::invalid, "snapshot: no drawing backend");
    return snapshot(w[1]);
  }
  return std::nullopt;
}

int ScriptRunner::run_text(std::string_view script, std::string_view source) {
  std::istringstream in{std::string(script)};
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (auto r = run_line(line); !r) {
      out_ << source << ":" << number << ": " << r.error().message << "\n";
      return 1;
    }
  }
  return 0;
}

namespace {
// The start screen's fixed waits before it asks the service anything (0.2 s, then 2 s).
constexpr float kStartWaits = 2.2f;
// How long after them frames run back to back: a start against a service at hand is over
// well within it.
constexpr float kBackToBackSeconds = 2.0f;
}  // namespace

Result<void> run_start_screen(App& app, bool print_status, bool open_workspace) {
  StatusPrinter printer(print_status);
  if (auto r = app.open_screen(0); !r) return r;
  using clock = std::chrono::steady_clock;
  auto last = clock::now();
  auto deadline = last + std::chrono::minutes(5);
  while (clock::now() < deadline) {
    auto now = clock::now();
    float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    // The status is read before a screen change tears the start screen down, so its last
    // text ("Launching application...") is shown too.
    app.loop().frame(dt);
    printer.poll(app.scene());
    if (pending_screen()) {
      if (!open_workspace && pending_screen() == 1) return {};
      if (auto r = perform_pending_screen(); !r) return r;
    }
    if (app.screen() == 1) return {};
    if (printer.in_end_state()) {
      // On one line: the status text's line break (and the blank after it) become one blank.
      std::string said;
      for (char c : printer.status())
        if (c == '\n') said += ' ';
        else if (c != ' ' || said.empty() || said.back() != ' ') said += c;
      if (!printer.end_reason().empty()) said += " (" + printer.end_reason() + ")";
      return make_error(ErrorKind::invalid, "start-up ended: " + said);
    }
    // While the start's own fixed waits run, a frame every 5 ms is plenty. Once it talks to
    // the service every step (a check answered, a download handed over, the next one begun)
    // costs a frame, so frames follow each other at once: a sleep here, however short, is
    // paid by every step (the kernel rounds it up to its timer slack). A service that keeps
    // the start waiting for longer gets frames at a calmer pace again.
    const float since_waits = sv::clock().time() - kStartWaits;
    if (since_waits < 0)
      std::this_thread::sleep_for(std::chrono::microseconds(5000));
    else if (since_waits > kBackToBackSeconds)
      std::this_thread::sleep_for(std::chrono::microseconds(1000));
    else
      std::this_thread::yield();
  }
  return make_error(ErrorKind::invalid, "the start screen did not finish in time");
}

}  // namespace sv
