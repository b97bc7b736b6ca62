#include "app/workspace/PlaneHit.h"

#include <cmath>

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "engine/ar/camera.h"
#include "engine/ar/session.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/platform/screen.h"

namespace sv::app {

namespace {

sv::ArTracking* service_of(const sv::Ref<sv::ArSession>& manager) {
  if (sv::ArSession* s = manager.get()) return s->service();
  return sv::current_tracking();
}

// The yaw-only look rotation along a plane's normal.
sv::Quat YawRotation(sv::Vec3 normal) { return sv::quat_from_euler({0, LookYaw(normal), 0}); }

// A further half turn about the vertical axis, keeping the other two angles.
sv::Quat TurnHalf(sv::Quat q) {
  sv::Vec3 e = sv::euler_from_quat(q);
  e.y += 180;
  return sv::quat_from_euler(e);
}

constexpr const char* kVertical = "vertical";
constexpr const char* kBoth = "both";

}  // namespace

float LookYaw(sv::Vec3 normal) {
  // The engine's look rotation picks an arbitrary yaw for a forward parallel to up; a flat
  // floor must not turn the model, so that case is yaw 0.
  if (normal.x * normal.x + normal.z * normal.z < 1e-12f) return 0;
  return sv::euler_from_quat(sv::quat_look_rotation(normal)).y;
}

sv::ArTracking* PlaneHit::tracking() const { return service_of(m_PlaneManager); }
sv::ArTracking* PlaneHit::pointCloudTracking() const { return service_of(m_PointCloud); }
sv::ArTracking* PlaneHit::raycastTracking() const { return service_of(m_RaycastManager); }

void PlaneHit::update() {
  if (moveEnabled) {
    if (sv::ArTracking* raycaster = raycastTracking()) {
      // The AR view fills the screen: the ray through the screen centre must be the
      // camera's, so the camera's pixel size follows the platform's.
      const sv::Vec2 screen = sv::screen_size();
      if (raycaster->camera().screen_size() != screen) raycaster->camera().set_screen_size(screen);
      const sv::Vec2 centre{static_cast<float>(sv::screen_width() / 2),
                            static_cast<float>(sv::screen_height() / 2)};
      if (raycaster->raycast(centre, s_Hits, sv::TrackableType::plane_within_polygon)) {
        // Copied out: placement calls the controller, and s_Hits is shared.
        const sv::Vec3 p = s_Hits.front().pose.position;
        const sv::TrackableId planeId = s_Hits.front().plane_id;
        if (!positioned) Place(p, planeId);
        if (sv::ArTracking* clouds = pointCloudTracking())
          for (const sv::ArPointCloud& cloud : clouds->point_clouds())
            if (cloud.visible) clouds->set_point_cloud_visible(cloud.id, false);
      }
    }
  }
  // The surfaces are never drawn, also while placement is idle.
  if (sv::ArTracking* planes = tracking())
    for (const sv::ArPlane& plane : planes->planes())
      if (plane.visible) planes->set_plane_visible(plane.id, false);
}

void PlaneHit::Place(sv::Vec3 p, sv::TrackableId planeId) {
  sv::ArTracking* planes = tracking();
  const sv::ArPlane* plane = planes ? planes->plane(planeId) : nullptr;
  ARController* controller = ARController::Instance();
  const item* selected = controller ? controller->GetItem() : nullptr;
  // Before a product is picked there is nothing to place: taking it for a floor product
  // would report the floor as found and move the spawn point for nothing.
  if (!selected) return;
  const std::string alignment = selected->alignment;
  const sv::PlaneAlignment want =
      alignment == kVertical ? sv::PlaneAlignment::vertical : sv::PlaneAlignment::horizontal_up;

  if (!plane) return;
  alignement = plane->alignment;
  if (alignment == kBoth &&
      (plane->alignment == sv::PlaneAlignment::vertical || plane->alignment == sv::PlaneAlignment::horizontal_up)) {
    PlaceTwoWay(p, *plane);
    return;
  }
  if (plane->alignment != want) return;

  if (controller) controller->PlaneFound();
  // Placement runs every frame the surface is hit: say which surface only when it changes,
  // so the log is not flooded while the user aims.
  const bool announce = plane->alignment != loggedAlignment_;
  loggedAlignment_ = plane->alignment;
  if (announce) sv::log_info(sv::to_string(plane->alignment));
  m_Rotation = YawRotation(plane->normal);
  if (want == sv::PlaneAlignment::vertical) {
    m_Rotation = TurnHalf(m_Rotation);
    if (announce) sv::log_info("vertical set");
  } else if (announce) {
    sv::log_info("horizontal set");
  }
  if (sv::Node* c = m_Content.get()) {
    c->transform().set_position(p);
    c->transform().set_rotation(m_Rotation);
  }
}

void PlaneHit::PlaceTwoWay(sv::Vec3 p, const sv::ArPlane& plane) {
  const sv::PlaneAlignment a = plane.alignment;
  const bool wall = a == sv::PlaneAlignment::vertical;
  ARController* controller = ARController::Instance();
  if (controller) controller->PlaneFound();
  m_Rotation = YawRotation(plane.normal);
  currentPosOffset = sv::Vec3(0);
  currentRotOffset = sv::Vec3(0);
  if (wall) m_Rotation = TurnHalf(m_Rotation);

  // Later matching entries override earlier ones.
  const sv::Node* model = controller ? controller->activeObj() : nullptr;
  std::size_t k = 0;
  for (std::size_t i = 0; model && i < offsetDatas.size(); ++i) {
    const OffsetData& entry = offsetDatas[i];
    if (entry.objName != model->name()) continue;
    for (const AlignData& d : entry.data) {
      if (d.align != a) continue;
      const auto at = static_cast<std::size_t>(d.currentOffsetIndex);
      if (d.currentOffsetIndex >= 0 && at < d.posOffset.size() && at < d.rotOffset.size()) {
        currentPosOffset = d.posOffset[at];
        currentRotOffset = d.rotOffset[at];
      } else {
        sv::log_warning("PlaneHit: currentOffsetIndex " + std::to_string(d.currentOffsetIndex) +
                        " is outside the offsets of \"" + entry.objName + "\"; no offset used");
      }
      if (!wall) lastHorizontalPos = p;
      k = i;
      break;
    }
  }
  // Without any entry the model follows the hit on both kinds of surface.
  const OffsetData fallback{.objName = {}, .horizontalMovement = true, .data = {}};
  const OffsetData& e = offsetDatas.empty() ? fallback : offsetDatas[k];

  sv::Node* c = m_Content.get();
  if (!c) return;
  const bool noFloorYet = lastHorizontalPos.x == 0 && lastHorizontalPos.y == 0 && lastHorizontalPos.z == 0;
  if (wall) {
    if (noFloorYet) c->transform().set_position(e.horizontalMovement ? p + currentPosOffset : p);
    else c->transform().set_position({p.x, lastHorizontalPos.y + currentPosOffset.y, p.z});
  } else if (e.horizontalMovement) {
    c->transform().set_position(p + currentPosOffset);
  }
  c->transform().set_rotation(m_Rotation);
  c->transform().set_local_euler_angles(c->transform().local_euler_angles() + currentRotOffset);
}

void PlaneHit::reflect(sv::TypeBuilder<PlaneHit>& t) {
  t.field("dontDestroyOnLoad", &PlaneHit::dontDestroyOnLoad)
      .field("offsetDatas", &PlaneHit::offsetDatas)
      .field("m_Content", &PlaneHit::m_Content)
      .field("m_PointCloud", &PlaneHit::m_PointCloud)
      .field("m_PlaneManager", &PlaneHit::m_PlaneManager)
      .field("m_RaycastManager", &PlaneHit::m_RaycastManager)
      // Its initial value is the screen's choice; the controller switches it afterwards.
      .field("moveEnabled", &PlaneHit::moveEnabled)
      // Run-time state: shown in the dump, never read from files nor copied.
      .state("positioned", &PlaneHit::positioned)
      .state("alignement", &PlaneHit::alignement)
      .state("lastHorizontalPos", &PlaneHit::lastHorizontalPos)
      .handler("SetPositioned", &PlaneHit::SetPositioned)
      .handler("OnReset", &PlaneHit::OnReset)
      .handler("EnableMove", &PlaneHit::EnableMove)
      .handler("DisableMove", &PlaneHit::DisableMove);
}

}  // namespace sv::app
