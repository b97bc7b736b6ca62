// PlaneHit: puts the product on a detected surface. While moveEnabled it casts a ray from
// the screen centre every frame; until the user fixes the position (positioned) it moves
// m_Content (the spawn point or an ancestor) to the first hit and turns it to face the
// surface, if the plane's kind suits the selected item ("vertical": walls, "both": walls
// and floors with per-model offsets, anything else: floors). It also keeps the tracking
// service's own plane and feature-point visualisation hidden.
//
//   PlaneHit* p = PlaneHit::Instance();
//   p->moveEnabled = true;   // the controller's MOVE mode
//   p->positioned = true;    // the controller's SIZE mode: the model stays where it is
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/common/SingletonBase.h"
#include "engine/ar/tracking.h"
#include "engine/core/field.h"
#include "engine/core/math.h"

namespace sv {
class ArSession;
}

namespace sv::app {

// Offsets of one surface kind for a two-way model. currentOffsetIndex picks the pair of
// posOffset / rotOffset in use; other components may change it (the pergola cycles it).
struct AlignData {
  sv::PlaneAlignment align = sv::PlaneAlignment::none;
  std::vector<sv::Vec3> posOffset;  // metres
  std::vector<sv::Vec3> rotOffset;  // Euler degrees
  std::int32_t currentOffsetIndex = 0;

  static void reflect(sv::Fields<AlignData>& f) {
    f.field("align", &AlignData::align)
        .field("posOffset", &AlignData::posOffset)
        .field("rotOffset", &AlignData::rotOffset)
        .field("currentOffsetIndex", &AlignData::currentOffsetIndex);
  }
};

// The offsets of one two-way model, matched by the name of its root node.
struct OffsetData {
  std::string objName;
  // On a floor the model follows the hit (plus the offset); on a wall it keeps the floor's
  // height. Without it a floor hit only turns the model.
  bool horizontalMovement = false;
  std::vector<AlignData> data;

  static void reflect(sv::Fields<OffsetData>& f) {
    f.field("objName", &OffsetData::objName)
        .field("horizontalMovement", &OffsetData::horizontalMovement)
        .field("data", &OffsetData::data);
  }
};

class PlaneHit : public SingletonBase<PlaneHit> {
 public:
  static void reflect(sv::TypeBuilder<PlaneHit>& t);
  // ---- authored ----
  std::vector<OffsetData> offsetDatas;
  sv::Ref<sv::Node> m_Content;
  // The tracking components (feature points, planes, raycasts). In this engine each is the
  // scene's ArSession; an unset one means the current tracking service.
  sv::Ref<sv::ArSession> m_PointCloud, m_PlaneManager, m_RaycastManager;

  // ---- run-time state ----
  sv::Quat m_Rotation{1, 0, 0, 0};
  sv::Vec3 currentPosOffset{0};
  sv::Vec3 currentRotOffset{0};
  sv::Vec3 lastHorizontalPos{0};  // floor hit of the last two-way placement; never cleared
  sv::PlaneAlignment alignement = sv::PlaneAlignment::none;
  // Placement runs only while true; the controller's mode switch writes it. Authorable, on
  // by default so that a product follows the surface as soon as it is picked.
  bool moveEnabled = true;
  // The user has fixed the position: the model stops following the surface.
  bool positioned = false;
  // This frame's raycast, nearest first; shared by every instance.
  inline static std::vector<sv::ArHit> s_Hits;

  void SetPositioned(bool pos) { positioned = pos; }
  void OnReset() { positioned = false; }
  void EnableMove() { moveEnabled = true; }
  void DisableMove() { moveEnabled = false; }
  sv::Node* content() const { return m_Content.get(); }
  sv::PlaneAlignment Alignment() const { return alignement; }

  // The tracking service behind the plane manager: what ResetTracking shows again.
  sv::ArTracking* tracking() const;
  sv::ArTracking* pointCloudTracking() const;
  sv::ArTracking* raycastTracking() const;

  void update() override;

 private:
  void Place(sv::Vec3 p, sv::TrackableId planeId);
  void PlaceTwoWay(sv::Vec3 p, const sv::ArPlane& plane);
  // The surface last announced in the log; none until the first hit.
  sv::PlaneAlignment loggedAlignment_ = sv::PlaneAlignment::none;
};

// Yaw (degrees, [0, 360)) of the rotation looking along `normal`; 0 for a normal straight
// up or down, which looks nowhere in the horizontal plane.
float LookYaw(sv::Vec3 normal);

}  // namespace sv::app
