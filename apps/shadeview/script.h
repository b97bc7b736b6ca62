// The script runner: drives the app as a person would, one command a line.
//
//   tap PATH              press and release at the widget's screen position
//   slide PATH VALUE      press and release a slider where its handle would sit at VALUE
//   press PATH / release PATH
//   look X Y Z            the simulated camera's target
//   move X Y Z            the simulated camera's position
//   frames N              N frames of 1/60 s
//   wait SECONDS          frames of 1/60 s until SECONDS of game time passed
//   expect-text PATH TEXT the Text on PATH (or below it) reads TEXT ("\n" for a line break)
//   dump [PATH]           the subtree (or the whole scene) with components and fields
//   log                   the log since the last `log`
//   capture FILE          the screen with the watermark layer, as the share button does
//   snapshot FILE         the screen as it is drawn now, interface and all
//   touch ID PHASE X Y    a raw touch (PHASE: began, moved, stationary, ended)
//   pinch X Y FROM TO     two fingers around (X, Y) spreading from FROM to TO pixels apart
//   wheel NOTCHES         the mouse wheel at the mouse position (negative: towards the user)
//   type TEXT             typed into the text field being edited (tap it first)
//   key NAME              enter, backspace, escape, tab, or back (the system's back)
//   # ...                 a comment
// PATH names a node from a scene root; "Name[N]" picks the N-th (from 0) of same-named
// siblings. Input reaches widgets only through the pointer dispatch, so a hidden or covered widget
// really does not react; `tap`, `press` and `slide` then fail the script, naming the widget and
// why (inactive, its layer not shown, off the screen, covered by another node) instead of
// pressing whatever lies there. `capture` returns once the interface is shown again.
#pragma once
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "engine/core/math.h"
#include "engine/core/result.h"

namespace sv {

class App;
class Node;
class Scene;

// Whether a press at `at` reaches `node` (the topmost graphic there is it or lies below it);
// the error names the node and what stops the press.
Result<void> pressable_at(const Scene& scene, const Node& node, Vec2 at);

class ScriptRunner {
 public:
  ScriptRunner(App& app, std::ostream& out);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Runs every line; stops at the first failing one. 0 on success, 1 on a failure.
  int run_text(std::string_view script, std::string_view source = "script");
  Result<void> run_line(std::string_view line);

  // `capture FILE` goes through this hook (the capture subsystem installs it).
  std::function<Result<void>(const std::string& file)> capture;
  std::function<Result<void>(const std::string& file)> snapshot;
  float frame_dt = 1.0f / 60;
  // Paces frames to the wall clock (a window someone watches) instead of running flat out.
  bool real_time = false;

 private:
  void frames(int n);
  Result<void> pointer(std::string_view path, bool down, bool up);
  // The commands that take more than a line, one each.
  Result<void> slide(const std::string& path, float value);
  Result<void> wait(double seconds);
  Result<void> expect_text(const std::string& path, const std::string& expected);
  Result<void> dump_nodes(const std::string* path);
  Result<void> touch(const std::vector<std::string>& w);
  Result<void> pinch(Vec2 centre, float from, float to);
  // The command families of run_line: each answers nothing for a command not its own.
  std::optional<Result<void>> pointer_command(const std::vector<std::string>& w);
  std::optional<Result<void>> keyboard_command(const std::vector<std::string>& w, std::string_view line);
  std::optional<Result<void>> pace_command(const std::vector<std::string>& w);
  std::optional<Result<void>> output_command(const std::vector<std::string>& w, std::string_view line);
  App& app_;
  std::ostream& out_;
  std::string log_;
  struct Sink;
  std::unique_ptr<Sink> sink_;
};

// Runs the start screen with the real clock until the workspace opens (or, without
// open_workspace, until it asks to). Error on an end state or when it takes too long.
Result<void> run_start_screen(App& app, bool print_status, bool open_workspace = true);

}  // namespace sv
