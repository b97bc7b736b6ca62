// The app's set-up that its tools share (the catalogue pictures, the renderer's fidelity
// check): every component type of the engine and the app registered once, so screens,
// in-app models and bundle components read in a tool as they read in the app.
#pragma once

namespace sv {

// Every component type of the app and the engine, once.
void register_all_types();

}  // namespace sv
