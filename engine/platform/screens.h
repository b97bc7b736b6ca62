// Screens by build index. The app registers a loader per index; load_screen only asks for
// the change, which the app performs between frames (perform_pending_screen), so a
// component that asks never sees its own screen torn down under it.
//
//   sv::register_screen(1, "workspace", [&] { return app.open_workspace(); });
//   sv::load_screen(1);                         // from Sync, at the end of start-up
//   if (sv::pending_screen()) sv::perform_pending_screen();   // in the app, after a frame
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "engine/core/result.h"

namespace sv {

using ScreenLoader = std::function<Result<void>()>;

void register_screen(int build_index, std::string name, ScreenLoader loader);
bool has_screen(int build_index);
std::string screen_name(int build_index);  // empty when unknown
// Requests the change; the last request before it is performed wins. Unknown index: error.
Result<void> load_screen(int build_index);
std::optional<int> pending_screen();
// Runs the pending loader (nothing pending: does nothing). On success that index becomes
// current; on failure the current index stays and the error is returned.
Result<void> perform_pending_screen();
int current_screen();  // -1 before the first screen
void clear_screens();

}  // namespace sv
