// The workspace on the phone's camera picture: the page's "View on your wall" starts the
// browser's immersive-ar session, and from then on the browser's XR frames drive the app
// (the page's own loop pauses) with the WebXR tracking as the app's tracking service.
//
// While the session runs:
//   - placement raycasts the WebXR tracking (the screen-centre hit test, the detected planes);
//   - the drawing goes into the session's layer with no backdrop (the browser lays it over
//     the camera picture), the shadow catcher on the detected planes, the estimated light
//     where the browser grants it;
//   - a product the placement has fixed is held by an anchor: each frame it takes the
//     anchor's pose, so it stays on the wall when the device's map of the room shifts;
//   - a select (a tap on the screen, a controller's trigger) is a press at the pixel its ray
//     points at, so it reaches the interface and placement as a touch does;
//   - a capture lays the product over the camera picture where the browser lets the page
//     read it (camera-access); elsewhere it saves the product alone and says so.
// The session's end (the browser's back gesture, an error) brings the 3D room view back.
#pragma once
#include <functional>
#include <memory>

namespace sv {

class App;
class GfxBackend;

// `gfx` is the page's backend, replaced on the session's start and end; `step` is one
// frame of the page (the same that the page's loop runs).
void install_ar_view(App& app, std::unique_ptr<GfxBackend>& gfx, std::function<void()> step);
// Asks the browser whether AR is offered; the page shows the button or says why not.
void offer_ar_view();
bool ar_view_active();

}  // namespace sv
