// Object identity and weak references.
//
// Every node, component and resource-like scene object is an Object. A Ref<T> is a cheap
// value that reads as null once its object has been destroyed, so routines and callbacks
// hold Refs and check them before touching anything.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/fwd.h"

namespace sv {

namespace detail {
struct Life {
  Object* object = nullptr;
};
}  // namespace detail

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  Object(Object&&) = delete;
  Object& operator=(Object&&) = delete;

  std::uint64_t instance_id() const { return id_; }
  const std::shared_ptr<detail::Life>& life() const { return life_; }

 private:
  std::uint64_t id_;
  std::shared_ptr<detail::Life> life_;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) {
    if (object) life_ = static_cast<const Object*>(object)->life();
  }
  Ref(T& object) : Ref(&object) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : Ref(other.get()) {}

  T* get() const {
    if (!life_ || !life_->object) return nullptr;
    return static_cast<T*>(life_->object);
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool alive() const { return get() != nullptr; }
  void reset() { life_.reset(); }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  std::shared_ptr<detail::Life> life_;
};

// Named shared data that fields can reference by name: meshes, materials, textures,
// sprites. Held by shared_ptr; not scene objects.
class Resource {
 public:
  virtual ~Resource() = default;
  std::string name;
  // What a new instance of a model gets in place of this resource: its own copy (materials,
  // so painting one model reaches neither the loaded bundle nor another model), or null to
  // share this one (meshes, textures: big and rarely written).
  virtual std::shared_ptr<Resource> copy_for_instance() const { return nullptr; }
};

}  // namespace sv
