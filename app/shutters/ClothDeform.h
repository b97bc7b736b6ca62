// Mesh-following components of the product models.
//   Test         keeps `Pivot` on one vertex of a blend-shape mesh: after a height change it
//                bakes the mesh in its deformed shape and moves Pivot to where the chosen
//                vertex now lies, at once and again 0.1 s later (after the other components
//                have set their weights).
//   ClothDeform  re-shapes a fabric mesh every fixed step by projecting its start vertices
//                onto the line through two reference nodes (two planes through it, in the
//                fabric node's own frame), so the fabric follows when they move against it;
//                the start vertices go back when it is destroyed.
#pragma once
#include "app/workspace/ProductSubscriptions.h"
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/anim/curve.h"
#include "engine/core/component.h"
#include "engine/core/field.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"

namespace sv {
class BlendShapeRenderer;
class Mesh;
}  // namespace sv

namespace sv::app {

class Test : public sv::Component {
 public:
  sv::Ref<sv::BlendShapeRenderer> rend;
  sv::Ref<sv::Node> Pivot;
  // run-time state
  sv::Vec3 offset{0};
  std::int32_t index = 0;
  std::vector<sv::Vec3> verts;
  sv::Mat4 localToWorld{1};
  std::shared_ptr<sv::Mesh> mesh;  // the last bake, owned here
  float time = 0;
  sv::Ref<sv::Component> basicNew;  // the arm awning controller above, when there is one
  bool updateNeeded = false;

  static void reflect(sv::TypeBuilder<Test>& t);
  void on_enable() override;
  void on_disable() override;
  void start() override;
  void update() override;
  void OnUpdate(float num);
  void UpdateHeight();
  sv::Vec3 GetGlobalPos(sv::Vec3 vert) const;

  int bakes() const { return bakes_; }

 private:
  ProductSubscriptions subs_;
  bool ready_ = false;
  int bakes_ = 0;
};

struct ClothData {
  float percent = 0;
  sv::Vec3 offset{0};
  sv::Vec3 vertsStart{0};
};

class ClothDeform : public sv::Component {
 public:
  sv::Ref<sv::BlendShapeRenderer> rnd;
  sv::AnimationCurve animCurve;  // declared by the models, not used
  sv::Ref<sv::Node> a, b;
  // run-time state
  std::vector<ClothData> data;
  sv::Mat4 localToWorld{1};
  std::vector<sv::Vec3> verts;
  sv::Plane verticalPlane, horizontalPlane;
  sv::Vec3 response{0};

  static void reflect(sv::TypeBuilder<ClothDeform>& t);
  void start() override;
  void fixed_update() override;
  void on_destroy() override;
  sv::Vec3 GetGlobalPos(sv::Vec3 vert) const;

  // A plane through three points (a zero normal when they are on one line).
  static sv::Plane PlaneThrough(sv::Vec3 p1, sv::Vec3 p2, sv::Vec3 p3);
  static sv::Vec3 Project(const sv::Plane& p, sv::Vec3 point);

 private:
  void Ends(sv::Vec3& A, sv::Vec3& B) const;
  void BuildPlanes();
  sv::Vec3 DoubleProjection(sv::Vec3 p) const;
  bool ready_ = false;
};

}  // namespace sv::app
