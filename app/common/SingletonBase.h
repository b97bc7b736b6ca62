// SingletonBase<T>: a component type of which the workspace keeps one live instance.
//
//   class PlaneHit : public SingletonBase<PlaneHit> { void OnAwake() override { ... } };
//   PlaneHit* p = PlaneHit::Instance();   // null until one was created, or once it is gone
//
// When a derived component is created (awake), it becomes Instance unless a live one
// exists; a second one schedules its own node for destruction. Either way OnAwake() runs
// once on it afterwards. Instance is a weak reference, so a destroyed instance reads as null
// and the next one created takes its place; the base never clears it otherwise.
#pragma once
#include "app/common/DontDestroyOnLoad.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"

namespace sv::app {

template <class T>
class SingletonBase : public sv::Component {
 public:
  // Authored.
  bool dontDestroyOnLoad = false;

  static T* Instance() { return instance_.get(); }

  virtual void OnAwake() {}

  void awake() final {
    if (!instance_) {
      instance_ = static_cast<T*>(this);
      if (dontDestroyOnLoad) DontDestroyOnLoad(node());
    } else {
      sv::destroy(node());
    }
    OnAwake();
  }

 private:
  inline static sv::Ref<T> instance_;
};

}  // namespace sv::app
