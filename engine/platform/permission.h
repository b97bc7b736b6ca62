// Camera permission. On the desktop there is no system prompt: a request is answered at
// once, with the answer set by set_camera_permission_answer (granted unless a test or a
// setting says otherwise).
#pragma once
#include <functional>

namespace sv {

void request_camera_permission(std::function<void(bool granted)> callback);
bool has_camera_permission();
void set_camera_permission_answer(bool grant);
// Back to the initial state: nothing asked yet, requests granted.
void reset_camera_permission();

}  // namespace sv
