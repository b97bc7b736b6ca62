/*
 * Advances a playhead through the current state and poses the nodes from that state's clip.
 * Queries and advance() first go through ensure_entered(), which picks the starting state lazily,
 * while play() enters its state directly. From there advance() moves the time, lets
 * take_transition() change state, and write_pose() hands the resulting time to the clip. The
 * current index, the time and the pending triggers are the state they share, and both play() and a
 * transition change the first two through enter().
 */
#include "engine/anim/animator.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/render/register.h"
#include "engine/time/clock.h"

namespace sv {

void AnimatorState::reflect(Fields<AnimatorState>& f) {
  f.field("name", &AnimatorState::name).field("clip", &AnimatorState::clip).field("speed", &AnimatorState::speed);
}

void AnimatorTransition::reflect(Fields<AnimatorTransition>& f) {
  f.field("from", &AnimatorTransition::from)
      .field("to", &AnimatorTransition::to)
      .field("trigger", &AnimatorTransition::trigger)
      .field("hasExitTime", &AnimatorTransition::has_exit_time)
      .field("exitTime", &AnimatorTransition::exit_time);
}

// Compares names in order, so the first of two states with the same name is the one found; -1
// means no match.
int Animator::find_state(std::string_view name) const {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return static_cast<int>(i);
  return -1;
}

bool Animator::has_state(std::string_view state) const { return find_state(state) >= 0; }

void Animator::ensure_entered() const {
  // Entry is repeated if the list has shrunk past the current index: with index 3 and two states
  // left, the default is chosen again instead of reading out of range.
  if (entered_ && current_ < static_cast<int>(states.size())) return;
  entered_ = true;
  // A default name that matches no state falls back to the first state.
  int s = default_state.empty() ? 0 : find_state(default_state);
  if (s < 0) s = 0;
  current_ = states.empty() ? -1 : s;
}

const std::string& Animator::current_state_name() const {
  static const std::string none;
  ensure_entered();
  return current_ >= 0 ? states[current_].name : none;
}

void Animator::set_trigger(const std::string& trigger) {
  // A trigger is stored at most once, so setting it twice before an update still fires one
  // transition.
  if (!is_trigger_set(trigger)) triggers_.push_back(trigger);
}

void Animator::reset_trigger(const std::string& trigger) { std::erase(triggers_, trigger); }

bool Animator::is_trigger_set(std::string_view trigger) const {
  return std::find(triggers_.begin(), triggers_.end(), trigger) != triggers_.end();
}

float Animator::state_length(int state) const {
  if (state < 0) return 1;
  const auto& clip = states[state].clip;
  float len = clip ? clip->length() : 0;
  // Never zero, because callers divide by it.
  return len > 0 ? len : 1;
}

float Animator::state_time() const {
  ensure_entered();
  return time_;
}

float Animator::normalized_time() const {
  ensure_entered();
  return time_ / state_length(current_);
}

void Animator::enter(int state, float time) {
  entered_ = true;
  current_ = state;
  time_ = time;
}

void Animator::play(const std::string& state, float normalized_time) {
  int s = find_state(state);
  if (s < 0) {
    log_warning("Animator: no state \"" + state + "\" on " + node().path());
    return;
  }
  // The fraction becomes seconds here: 0.5 on a 4 second clip enters at 2. Triggers already set
  // stay pending.
  enter(s, normalized_time * state_length(s));
  write_pose();
}

// Needs a valid current state; advance() checks that before calling.
bool Animator::take_transition() {
  const float nt = time_ / state_length(current_);
  const std::string& here = states[current_].name;
  auto try_pass = [&](bool any) {
    for (const AnimatorTransition& t : transitions) {
      if ((t.from == AnimatorTransition::any_state) != any) continue;
      if (!any && t.from != here) continue;
      if (t.trigger.empty() && !t.has_exit_time) continue;
      if (!t.trigger.empty() && !is_trigger_set(t.trigger)) continue;
      if (t.has_exit_time && nt < t.exit_time) continue;
      int to = find_state(t.to);
      // A missing target is skipped before the trigger is cleared, so a later transition can still
      // use that trigger.
      if (to < 0) continue;
      if (!t.trigger.empty()) reset_trigger(t.trigger);
      enter(to, 0);
      return true;
    }
    return false;
  };
  return try_pass(true) || try_pass(false);
}

void Animator::write_pose() {
  if (current_ < 0) return;
  const AnimatorState& s = states[current_];
  if (!s.clip) return;
  const float len = s.clip->length();
  // Only this local copy is wrapped or clamped; time_ keeps growing so exit times past one loop
  // can be reached. For a looping 2 second clip, 5 samples at 1 and -0.5 at 1.5.
  float t = time_;
  if (len <= 0) t = 0;
  else if (s.clip->loop) {
    t = std::fmod(t, len);
    if (t < 0) t += len;
  } else {
    t = std::clamp(t, 0.0f, len);
  }
  s.clip->sample(node(), t);
}

void Animator::advance(float dt) {
  ensure_entered();
  if (current_ < 0) return;
  time_ += dt * speed * states[current_].speed;
  // A state without a loop never runs back past its start.
  if (time_ < 0 && !(states[current_].clip && states[current_].clip->loop)) time_ = 0;
  // Runs before the pose is written, so a newly entered state shows its first pose in this same
  // step. The time left over from the old state is dropped.
  take_transition();
  write_pose();
}

void Animator::update() { advance(clock().delta_time()); }

void register_anim_types() {
  static const bool once = [] {
    register_render_types();
    register_type<Animator>("Animator")
        .field("states", &Animator::states, "the states: each plays a clip (a glTF animation of the bundle) by name")
        .field("transitions", &Animator::transitions,
               "from one state to another on a trigger, or when the clip has played to exitTime")
        .field("defaultState", &Animator::default_state, "the state it starts in")
        .field("speed", &Animator::speed, "how fast every clip plays (1: as authored)")
        .handler("SetTrigger", &Animator::set_trigger)
        .handler("ResetTrigger", &Animator::reset_trigger)
        .handler("Play", static_cast<void (Animator::*)(const std::string&)>(&Animator::play));
    return true;
  }();
  (void)once;
}

}  // namespace sv
