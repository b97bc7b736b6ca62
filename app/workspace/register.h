#pragma once

namespace sv::app {

// Adds the workspace's component types (and the engine types its screens use) to the
// registry; idempotent. Calls register_panel_types() for the placement and panel widgets.
void register_workspace_types();

// The placement component, its companions and the control-panel widgets (register_panel.cpp).
void register_panel_types();

// FitToWindow and its overlaps (FitToWindow.cpp).
void register_fit_to_window();

}  // namespace sv::app
