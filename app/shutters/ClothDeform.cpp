#include "app/shutters/ClothDeform.h"

#include <glm/geometric.hpp>

#include "app/shutters/sizing.h"
#include "app/workspace/ARController.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/time/clock.h"

namespace sv::app {
namespace {
constexpr float kSecondBake = 0.1f;
}

// ---- Test ----

void Test::reflect(sv::TypeBuilder<Test>& t) {
  t.field("rend", &Test::rend, "the stretched mesh whose vertex Pivot stays on")
      .field("Pivot", &Test::Pivot, "the part kept on the mesh's vertex nearest to it (a floor stop on the sill)")
      .state("offset", &Test::offset)
      .state("index", &Test::index)
      .state("time", &Test::time)
      .state("updateNeeded", &Test::updateNeeded)
      .handler("OnUpdate", &Test::OnUpdate);
}

void Test::on_enable() {
  if (!basicNew) {
    // Found by its registered name: the arm awning controller lives in another folder.
    if (const sv::TypeInfo* info = sv::Registry::instance().find("BasicNew"); info && info->find_on)
      for (sv::Node* n = &node(); n && !basicNew; n = n->parent()) basicNew = info->find_on(*n);
  }
  subs_.Controller(this, &ARController::OnHeightSet, &Test::OnUpdate);
}

void Test::on_disable() {
  subs_.RemoveAll();
}

void Test::start() {
  localToWorld = transform().local_to_world();
  index = 0;
  sv::BlendShapeRenderer* r = sizing::need(rend, "Test.rend");
  sv::Node* pivot = sizing::need(Pivot, "Test.Pivot");
  verts = r->shared_mesh() ? r->shared_mesh()->positions() : std::vector<sv::Vec3>{};
  if (verts.empty()) {
    sv::log_error("Test: the mesh of Test.rend has no vertices");
    return;
  }
  const sv::Vec3 target = pivot->transform().position();
  float best = glm::length(GetGlobalPos(verts[0]) - target);
  for (std::size_t j = 1; j < verts.size(); ++j) {
    const float d = glm::length(GetGlobalPos(verts[j]) - target);
    if (d < best) {  // strictly nearer: the first of equally near vertices stays
      best = d;
      index = static_cast<std::int32_t>(j);
    }
  }
  offset = pivot->transform().local_position() - verts[index];
  ready_ = true;
}

sv::Vec3 Test::GetGlobalPos(sv::Vec3 vert) const { return sv::Vec3(localToWorld * sv::Vec4(vert, 1.0f)); }

void Test::OnUpdate(float) {
  updateNeeded = true;
  UpdateHeight();
}

void Test::UpdateHeight() {
  time = 0;
  if (!ready_) return;
  sv::BlendShapeRenderer* r = sizing::need(rend, "Test.rend");
  mesh = r->bake();  // the previous bake goes with the last reference to it
  ++bakes_;
  if (mesh && static_cast<std::size_t>(index) < mesh->vertex_count())
    if (auto* p = sizing::need(Pivot, "Test.Pivot"))
      p->transform().set_local_position(mesh->positions()[index] + offset);
}

void Test::update() {
  if (!updateNeeded) return;
  time += sv::clock().delta_time();
  if (time > kSecondBake) {
    updateNeeded = false;
    UpdateHeight();
  }
}

// ---- ClothDeform ----

void ClothDeform::reflect(sv::TypeBuilder<ClothDeform>& t) {
  t.field("rnd", &ClothDeform::rnd, "the cloth mesh deformed between a and b")
      .field("animCurve", &ClothDeform::animCurve, "declared by the models, not used")
      .field("a", &ClothDeform::a, "the node the cloth's top follows")
      .field("b", &ClothDeform::b, "the node the cloth's foot follows")
      .state("response", &ClothDeform::response);
}

sv::Plane ClothDeform::PlaneThrough(sv::Vec3 p1, sv::Vec3 p2, sv::Vec3 p3) {
  const sv::Vec3 c = glm::cross(p2 - p1, p3 - p1);
  const float len = glm::length(c);
  const sv::Vec3 n = len > 1e-5f ? c / len : sv::Vec3(0);
  return {n, -glm::dot(n, p1)};
}

sv::Vec3 ClothDeform::Project(const sv::Plane& p, sv::Vec3 point) {
  return point - p.normal * (glm::dot(p.normal, point) + p.distance);
}

sv::Vec3 ClothDeform::GetGlobalPos(sv::Vec3 vert) const { return sv::Vec3(localToWorld * sv::Vec4(vert, 1.0f)); }

// The reference points in the fabric node's own frame, as they are now.
void ClothDeform::Ends(sv::Vec3& A, sv::Vec3& B) const {
  const sv::Transform& t = transform();
  A = t.inverse_transform_point(a->transform().position());
  B = t.inverse_transform_point(b->transform().position());
}

void ClothDeform::BuildPlanes() {
  sv::Vec3 A, B;
  Ends(A, B);
  verticalPlane = PlaneThrough(A, B, A + 0.5f * sv::Vec3(0, 1, 0));
  horizontalPlane = PlaneThrough(A, B, A + 0.5f * verticalPlane.normal);
}

sv::Vec3 ClothDeform::DoubleProjection(sv::Vec3 p) const {
  return Project(horizontalPlane, Project(verticalPlane, p));
}

// The projections are made in the fabric node's own frame rather than in the world: the
// vertices are local, so a world offset added to them would carry the fabric away whenever
// the whole product is placed, moved or turned after the start; in its own frame only the
// reference points' movement against the fabric re-shapes it.
void ClothDeform::start() {
  localToWorld = transform().local_to_world();
  if (!sizing::need(a, "ClothDeform.a") || !sizing::need(b, "ClothDeform.b")) return;
  sv::BlendShapeRenderer* r = sizing::need(rnd, "ClothDeform.rnd");
  if (!r || !r->shared_mesh()) return;
  // The fabric is rewritten every step: this model gets a mesh of its own, so the bundle and
  // other models keep theirs.
  r->set_shared_mesh(r->shared_mesh()->clone());
  BuildPlanes();
  verts = r->shared_mesh()->positions();
  data.assign(verts.size(), {});
  sv::Vec3 A, B;
  Ends(A, B);
  const float ab = glm::length(B - A);
  for (std::size_t i = 0; i < verts.size(); ++i) {
    data[i].vertsStart = verts[i];
    response = DoubleProjection(verts[i]);
    data[i].percent = ab > 0 ? glm::length(B - response) / ab : 0.0f;
    data[i].offset = verts[i] - response;
  }
  ready_ = true;
}

void ClothDeform::fixed_update() {
  if (!ready_ || !a || !b || !rnd || !rnd->shared_mesh()) return;
  BuildPlanes();
  for (std::size_t i = 0; i < data.size(); ++i) {
    response = DoubleProjection(data[i].vertsStart);
    verts[i] = response + data[i].offset;
  }
  rnd->shared_mesh()->set_positions(verts);
}

void ClothDeform::on_destroy() {
  if (!ready_ || !rnd || !rnd->shared_mesh()) return;
  std::vector<sv::Vec3> start(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) start[i] = data[i].vertsStart;
  rnd->shared_mesh()->set_positions(std::move(start));
}

}  // namespace sv::app
