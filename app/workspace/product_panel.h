// What a product may reach of the workspace besides its events: the selected item's limits
// (a product's size handlers get them with the event; these serve its start, before the
// first event), the size label, the height slider and the projection the shared picture's
// configuration names. Nothing else of ARController is a product's business.
#pragma once
#include <string>

#include "app/sizing/centimetres.h"
#include "app/sizing/size_event.h"
#include "engine/time/routine.h"

namespace sv::app {

// The selected item's limits; zeros without a controller or an item.
ItemLimits SelectedLimits();
// A raw size event made by hand (a product's own float handler, a start): the selected
// item's limits and the height sliders' scale as they stand now, no queue.
SizeEvent SizeEventNow(float raw);
// The model's native width and height in metres to the size sliders' scales
// (ARController::SetSlider).
void SetSliderScales(float widthMetres, float heightMetres);
// Writes the workspace's size label (nothing without a controller or label).
void ShowSizeText(std::string text);
// Shows the height slider (a product that sizes by height; nothing without one).
void ShowHeightSlider();
// An awning's arm length as it shows it, for the shared configuration (0 for the rest).
void ReportProjection(int cm);

}  // namespace sv::app

namespace sv::app {
// Tells the open/close controller that the product's open or close motion is over (its
// onAnimationFinished); nothing without one. The textile blind signals at once, when its
// last module has rolled.
void AnimationFinished();
// The completion handshake of the products whose motion is one piece: 0.5 s of real time
// (the engine's time scale does not shorten it) after the motion, then AnimationFinished.
sv::Routine FinishAfterHandshakeDelay();
}  // namespace sv::app
