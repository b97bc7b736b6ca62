/*
 * Answers each request at once from a preset flag. Changing the preset leaves an earlier grant as
 * it was until the next request or a reset.
 */
#include "engine/platform/permission.h"

namespace sv {
namespace {
bool g_answer = true;
bool g_granted = false;
}  // namespace

void request_camera_permission(std::function<void(bool)> callback) {
  g_granted = g_answer;
  if (callback) callback(g_granted);
}

bool has_camera_permission() { return g_granted; }
void set_camera_permission_answer(bool grant) { g_answer = grant; }

void reset_camera_permission() {
  g_answer = true;
  g_granted = false;
}

}  // namespace sv
