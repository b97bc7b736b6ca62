// Recorder: a test component that writes every hook it receives to one journal as
// "<node name>.<hook>". Tests add their own marks (a poller, the drawer, routine steps) to the
// same journal to see where hooks fall inside a frame, and hang behaviour on a hook with
// `on_hook` (destroy something from on_disable, start a routine from start, ...).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event_list.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace sv::test {

inline std::vector<std::string>& journal() {
  static std::vector<std::string> lines;
  return lines;
}
inline void mark(std::string line) { journal().push_back(std::move(line)); }
// Returns what was recorded since the last take, and starts afresh.
inline std::vector<std::string> take_journal() { return std::exchange(journal(), {}); }

// Every test starts with an empty journal, whatever the one before left in it.
struct JournalReset : ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { journal().clear(); }
};
inline const bool journal_reset_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new JournalReset);
  return true;
}();

// Journal lines whose hook is one of `hooks` ("A.update" matches "update").
inline std::vector<std::string> only(const std::vector<std::string>& lines,
                                     std::initializer_list<std::string_view> hooks) {
  std::vector<std::string> out;
  for (auto& l : lines) {
    std::string_view hook = l;
    if (auto dot = hook.rfind('.'); dot != std::string_view::npos) hook = hook.substr(dot + 1);
    for (auto h : hooks)
      if (hook == h) {
        out.push_back(l);
        break;
      }
  }
  return out;
}

class Recorder : public Component {
 public:
  // Authored fields, so clones and node files have references and values to carry.
  int value = 0;
  Ref<Node> target;
  Ref<Recorder> peer;
  EventList on_fire;

  // Run-time test hook: called after each journal line, with the hook's name.
  std::function<void(Recorder&, std::string_view)> on_hook;
  // Update and fixed_update fill a journal quickly; tests that do not look at them mute them.
  bool log_frames = true;
  int updates = 0;
  int fixed_updates = 0;

  void Fire() { hit("Fire"); }
  void SetValue(int v) {
    value = v;
    hit("SetValue");
  }

  void awake() override { hit("awake"); }
  void on_enable() override { hit("on_enable"); }
  void start() override { hit("start"); }
  void update() override {
    ++updates;
    if (log_frames) hit("update");
  }
  void fixed_update() override {
    ++fixed_updates;
    if (log_frames) hit("fixed_update");
  }
  void on_disable() override { hit("on_disable"); }
  void on_destroy() override { hit("on_destroy"); }

 private:
  void hit(std::string_view hook) {
    mark(node().name() + "." + std::string(hook));
    if (on_hook) on_hook(*this, hook);
  }
};

inline void register_recorder() {
  register_type<Recorder>("Recorder")
      .field("value", &Recorder::value)
      .field("target", &Recorder::target)
      .field("peer", &Recorder::peer)
      .field("onFire", &Recorder::on_fire)
      .handler("Fire", &Recorder::Fire)
      .handler("SetValue", &Recorder::SetValue);
}

// A node with a Recorder, the common fixture piece.
inline Recorder& recorded(Scene& scene, std::string name, Node* parent = nullptr) {
  return scene.create_node(std::move(name), parent).add_component<Recorder>();
}

}  // namespace sv::test
