// Missing authored references.
//
//   auto& h = sv::require(hider, "Zsaluzia.hider");
//
// returns the referent, or, when it is null, logs the engine's null-reference error (once
// per component and field, naming both) and ends the current callback by throwing
// NullReference. Every place the engine calls into components (lifecycle hooks, updates,
// event raises, widget handlers, routine steps, frame pollers) catches it, so the rest of
// the app goes on.
#pragma once
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/fwd.h"
#include "engine/core/object.h"

namespace sv {

class NullReference : public std::exception {
 public:
  explicit NullReference(std::string field) : field_(std::move(field)), what_("null reference: " + field_) {}
  const char* what() const noexcept override { return what_.c_str(); }
  const std::string& field() const { return field_; }

 private:
  std::string field_;
  std::string what_;
};

// Logs (once per current component and field) and throws NullReference.
[[noreturn]] void null_reference(std::string_view field);

template <class T>
T& require(const Ref<T>& ref, std::string_view field) {
  if (T* p = ref.get()) return *p;
  null_reference(field);
}
template <class T>
T& require(T* ptr, std::string_view field) {
  if (ptr) return *ptr;
  null_reference(field);
}
template <class T>
T& require(const std::shared_ptr<T>& ptr, std::string_view field) {
  if (ptr) return *ptr;
  null_reference(field);
}
Node& require(const TemplateRef& ref, std::string_view field);

// The component the engine is calling into, for the log line. Dispatch points set it.
class CallbackScope {
 public:
  explicit CallbackScope(const Component* c);
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
  static const Component* current();

 private:
  const Component* previous_;
};

// Runs fn as one engine callback into `c` (may be null): a NullReference ends it quietly
// (it was logged where it was thrown); anything else propagates.
template <class F>
void dispatch(const Component* c, F&& fn) {
  CallbackScope scope(c);
  try {
    fn();
  } catch (const NullReference&) {
  }
}

// Forgets which null references were already logged (tests).
void reset_null_reference_log();

}  // namespace sv
