// Routines: C++20 coroutines owned by a component.
//
//   sv::Routine Sync::Run() {
//     co_await sv::wait_seconds(0.2f);
//     co_await sv::next_frame();
//     co_await sv::wait_until([this] { return done_; });
//     co_await OtherStep();            // a nested routine runs to its end first
//   }
//   sv::start_routine(*this, Run());   // runs synchronously up to the first suspension
//
// GCC 12 destroys a lambda's by-value captures twice when the lambda is a temporary inside
// a co_await expression; capture only `this` and trivially destructible values there, or
// name the Wait first:  auto w = sv::wait_until([s = shared] { ... }); co_await w;
//
// A routine that throws is logged and ends, and so do the routines awaiting it.
// A routine ends silently when its component or node is destroyed or deactivated, or on
// stop_all_routines. Hold Refs, not raw pointers, across suspensions.
#pragma once
#include "engine/core/coroutine.h"
#include <functional>
#include <memory>
#include <utility>

#include "engine/core/component.h"

namespace sv {

class Routine {
 public:
  struct promise_type {
    std::shared_ptr<RoutineState> state;
    std::coroutine_handle<> continuation;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        auto next = h.promise().continuation;
        // A routine that failed has stopped its whole chain: the parent does not go on as if
        // the child had succeeded.
        if (h.promise().state && !h.promise().state->alive) return std::noop_coroutine();
        return next ? next : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }

  // Awaiting a routine runs it as a child of the awaiting one.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(Handle parent) noexcept {
    h_.promise().state = parent.promise().state;
    h_.promise().continuation = parent;
    return h_;
  }
  void await_resume() const noexcept {}

  Handle release() { return std::exchange(h_, {}); }

 private:
  explicit Routine(Handle h) : h_(h) {}
  Handle h_;
};

class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::weak_ptr<RoutineState> s) : state_(std::move(s)) {}
  bool running() const {
    auto s = state_.lock();
    return s && s->alive;
  }
  void stop() {
    if (auto s = state_.lock()) s->stop();
  }

 private:
  std::weak_ptr<RoutineState> state_;
};

// Starts `routine` owned by `owner`. An inactive owner cannot run routines (logged).
RoutineHandle start_routine(Component& owner, Routine routine);
inline void stop_all_routines(Component& owner) { owner.stop_all_routines(); }

// ---- awaitables ------------------------------------------------------------------------

enum class WaitKind { next_frame, game_seconds, real_seconds, end_of_frame, until, while_ };

struct Wait {
  WaitKind kind;
  double seconds = 0;
  std::function<bool()> condition;

  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

inline Wait next_frame() { return {WaitKind::next_frame, 0, {}}; }
inline Wait wait_seconds(double s) { return {WaitKind::game_seconds, s, {}}; }
inline Wait wait_real_seconds(double s) { return {WaitKind::real_seconds, s, {}}; }
inline Wait end_of_frame() { return {WaitKind::end_of_frame, 0, {}}; }
inline Wait wait_until(std::function<bool()> c) { return {WaitKind::until, 0, std::move(c)}; }
inline Wait wait_while(std::function<bool()> c) { return {WaitKind::while_, 0, std::move(c)}; }

// An asynchronous operation's result, filled on the main thread by whoever runs it
// (an HTTP request, a bundle load). Awaiting it suspends until done, then yields the value.
template <class T>
class Async {
 public:
  Async() : s_(std::make_shared<S>()) {}
  bool done() const { return s_->done; }
  const T& value() const { return s_->value; }
  void complete(T v) {
    s_->value = std::move(v);
    s_->done = true;
  }

  bool await_ready() const noexcept { return s_->done; }
  void await_suspend(Routine::Handle h) {
    auto s = s_;
    Wait{WaitKind::until, 0, [s] { return s->done; }}.await_suspend(h);
  }
  const T& await_resume() const { return s_->value; }

 private:
  struct S {
    bool done = false;
    T value{};
  };
  std::shared_ptr<S> s_;
};

}  // namespace sv
