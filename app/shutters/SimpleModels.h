// Simple sized models of the older product line: they size a model without rebuilding it.
//   Basic            the metric width event moves a left and a right part outward by half
//                    the added width and passes that half to the materials' "_SideOffsetX"
//                    (the shader moves each side of the mesh outward by it), so the model
//                    grows by the added width; the label shows the total width
//   travenox         the same without moving parts
//   TravenoxControll the angle widget raises a node and stretches a leg's blend shape 1
//   Roletta, Tervalinde  product markers
#pragma once
#include "app/workspace/ProductSubscriptions.h"
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/time/routine.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"

namespace sv {
class BlendShapeRenderer;
class Material;
class MeshFilter;
}  // namespace sv

namespace sv::app {

class Basic : public sv::Component {
 public:
  std::vector<std::shared_ptr<sv::Material>> toSetSize;
  sv::Ref<sv::Node> left, right;
  // Optional: the curtain that Open gathers into the box above it and Close lets down again,
  // over rollSeconds, with the open/close finish signal after.
  sv::Ref<sv::Node> curtain;
  float rollSeconds = 1;
  // run-time state
  sv::Vec3 leftO{0}, rightO{0};
  sv::Ref<sv::MeshFilter> mf;
  float wnum = 0, hnum = 0;
  std::vector<sv::Ref<sv::MeshFilter>> mfs;

  static void reflect(sv::TypeBuilder<Basic>& t);
  void start() override;
  void on_destroy() override;
  void SetWidth(float num);

  // The model's own width in metres, measured at start before any widening.
  float native_width() const { return nativeWidth_; }
  // How far the curtain is let down: 1 closed (at rest), 0 gathered into the box.
  float curtain_down() const { return down_; }

 private:
  void Opened();
  void Closed();
  void SetCurtain(float down);
  sv::Routine RollThenFinish(float to);
  float nativeWidth_ = 0;
  float down_ = 1;
  sv::Vec3 curtainPos_{0}, curtainScale_{1};
  float curtainTop_ = 0;     // in the curtain's own space, where it gathers to: the box's top
  float curtainOwnTop_ = 0;  // and where its own top hangs, lowered
  float gathered_ = 0.05f;  // the share of its height left when gathered (what the box hides)
  ProductSubscriptions subs_;
};

class travenox : public sv::Component {
 public:
  std::vector<std::shared_ptr<sv::Material>> toSetSize;
  sv::Ref<sv::MeshFilter> mf;
  float wnum = 0, hnum = 0;

  static void reflect(sv::TypeBuilder<travenox>& t);
  void start() override;
  void on_destroy() override;
  void SetWidth(float num);

 private:
  float nativeWidth_ = 0;
  ProductSubscriptions subs_;
};

class TravenoxControll : public sv::Component {
 public:
  sv::Ref<sv::Node> target;
  sv::Ref<sv::BlendShapeRenderer> leg;
  float minBlend = 0, maxBlend = 100;
  float minHeight = 0, maxHeight = 1;

  static void reflect(sv::TypeBuilder<TravenoxControll>& t);
  void on_enable() override;
  void on_destroy() override;
  void OnAngleChanged(float percent);

 private:
  ProductSubscriptions subs_;
};

class Roletta : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<Roletta>&) {}
};

class Tervalinde : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<Tervalinde>&) {}
};

}  // namespace sv::app
