/*
 * Maps build indexes to loaders and holds at most one requested change. load_screen() records an
 * index, and perform_pending_screen() later consumes it, runs the loader and updates the current
 * index if that succeeds.
 */
#include "engine/platform/screens.h"

#include <map>

namespace sv {
namespace {
struct Entry {
  std::string name;
  ScreenLoader loader;
};
struct State {
  std::map<int, Entry> screens;
  std::optional<int> pending;
  int current = -1;
};
State& state() {
  static State s;
  return s;
}
}  // namespace

void register_screen(int build_index, std::string name, ScreenLoader loader) {
  // Registering an index again replaces its name and loader.
  state().screens[build_index] = Entry{std::move(name), std::move(loader)};
}

bool has_screen(int build_index) { return state().screens.count(build_index) != 0; }

std::string screen_name(int build_index) {
  auto it = state().screens.find(build_index);
  return it == state().screens.end() ? std::string() : it->second.name;
}

Result<void> load_screen(int build_index) {
  if (!has_screen(build_index))
    return make_error(ErrorKind::not_found, "load_screen: no screen with build index " + std::to_string(build_index));
  state().pending = build_index;
  return {};
}

std::optional<int> pending_screen() { return state().pending; }

Result<void> perform_pending_screen() {
  State& s = state();
  if (!s.pending) return {};
  int index = *s.pending;
  // Cleared before the loader runs, so a failed load is not retried, and a load_screen() made by
  // the loader survives for the next call.
  s.pending.reset();
  auto it = s.screens.find(index);
  // load_screen() checks the index but not the loader, so an empty loader is caught here.
  if (it == s.screens.end() || !it->second.loader)
    return make_error(ErrorKind::not_found, "perform_pending_screen: no loader for build index " + std::to_string(index));
  ScreenLoader loader = it->second.loader;  // the loader may register screens itself
  Result<void> r = loader();
  if (r) s.current = index;
  return r;
}

int current_screen() { return state().current; }

void clear_screens() { state() = State(); }

}  // namespace sv
