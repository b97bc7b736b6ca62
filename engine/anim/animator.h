// Animator: a state machine of named states, each playing a clip on the nodes below the
// animator's node, moved between states by named triggers, by exit times, or by play().
//
// Each update (the frame's game delta, times `speed` and the state's own speed) advances
// the current state, then takes at most one transition, any-state ("*") transitions
// first, then the current state's in order, and then writes the current state's pose.
// A transition needs its trigger set (when it names one) and, when it has an exit time,
// the state's normalized time at or past it; one with neither never fires. A trigger
// stays set until a transition uses it or reset_trigger clears it. Transitions are
// instant (no cross-fade). The machine enters its default state (or the first) on first
// use, so fields authored after creation are in place.
//
// Authored: states [{"name": "1out", "clip": {"clip": "ArmOut"} or an inline clip,
// "speed": 1}], transitions [{"from": "1out", "to": "1in", "trigger": "1in",
// "hasExitTime": false, "exitTime": 1}], defaultState, speed.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/clip.h"
#include "engine/core/component.h"

namespace sv {

struct AnimatorState {
  std::string name;
  std::shared_ptr<AnimationClip> clip;  // none: the state holds no pose
  float speed = 1;
  static void reflect(Fields<AnimatorState>& f);
};

struct AnimatorTransition {
  static constexpr const char* any_state = "*";
  std::string from;  // a state name, or "*" for any state
  std::string to;
  std::string trigger;  // empty: no trigger needed
  bool has_exit_time = false;
  float exit_time = 1;  // normalized time of `from`
  static void reflect(Fields<AnimatorTransition>& f);
};

class Animator : public Component {
 public:
  std::vector<AnimatorState> states;
  std::vector<AnimatorTransition> transitions;
  std::string default_state;  // empty: the first state
  float speed = 1;

  void set_trigger(const std::string& trigger);
  void reset_trigger(const std::string& trigger);
  bool is_trigger_set(std::string_view trigger) const;

  // Jumps to a state at once (restarting it when it is the current one) and writes its
  // pose at `normalized_time`. An unknown name is logged and changes nothing.
  void play(const std::string& state, float normalized_time);
  void play(const std::string& state) { play(state, 0); }
  bool has_state(std::string_view state) const;

  // Empty when the machine has no states.
  const std::string& current_state_name() const;
  bool is_in_state(std::string_view state) const { return !states.empty() && current_state_name() == state; }
  // Seconds into the current state, and the same over its clip's length (a state without
  // a clip, or with a clip of no length, counts one second). Grows past 1 when looping.
  float state_time() const;
  float normalized_time() const;

  // One step of `dt` game seconds (update() uses the frame's delta).
  void advance(float dt);
  void update() override;

 private:
  int find_state(std::string_view name) const;
  void ensure_entered() const;
  void enter(int state, float time);
  float state_length(int state) const;
  bool take_transition();
  void write_pose();

  mutable int current_ = -1;
  mutable bool entered_ = false;
  float time_ = 0;
  std::vector<std::string> triggers_;
};

// Idempotent: registers Animator (fields states, transitions, defaultState, speed;
// handlers SetTrigger, ResetTrigger, Play) with render's types.
void register_anim_types();

}  // namespace sv
