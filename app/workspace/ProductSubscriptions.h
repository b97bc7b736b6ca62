// ProductSubscriptions: the events a product component joined (the controller's, the
// open/close sequencer's, a panel widget's), recorded so that all of them are left at once
// when the product goes. A product that stays subscribed after its model was replaced is
// called on a destroyed object by the next product's panel set-up, so every product
// component keeps its subscriptions here instead of adding and removing them by hand:
//
//   void on_enable() override { subs_.RawSizes(this, &Zsaluzia::SetRAWWidth, &Zsaluzia::SetRAWHeight, limits_); }
//   void on_destroy() override { subs_.RemoveAll(); }   // the destructor does it too
//
// Each subscription is recorded once: enabling again after a disable does not add a second
// one (which would run every handler twice and leave one behind after a single removal).
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/sizing/size_event.h"
#include "app/workspace/ARController.h"
#include "app/workspace/panel_hooks.h"
#include "app/workspace/product_panel.h"
#include "engine/core/event.h"
#include "engine/core/object.h"

namespace sv::app {

class ProductSubscriptions {
 public:
  ProductSubscriptions() = default;
  ProductSubscriptions(const ProductSubscriptions&) {}  // a clone subscribes for itself
  ProductSubscriptions& operator=(const ProductSubscriptions&) { return *this; }
  ~ProductSubscriptions() { RemoveAll(); }

  // An event of ARController::Instance() (nothing while there is none).
  template <class R, class... A>
  void Controller(R* receiver, sv::Event<A...> ARController::*event, void (R::*handler)(A...)) {
    if (ARController* c = ARController::Instance()) On(*c, event, receiver, handler);
  }
  // The controller's raw size events into a product's float handlers (either may be null).
  // `limits` starts at the selected item's and takes the limits each event carries before
  // the handler runs, so the handler (and a direct call of it) sizes with the event's item.
  template <class R>
  void RawSizes(R* receiver, std::type_identity_t<void (R::*)(float)> width,
                std::type_identity_t<void (R::*)(float)> height, ItemLimits& limits) {
    limits = SelectedLimits();
    ARController* c = ARController::Instance();
    if (!c) return;
    ItemLimits* l = &limits;
    if (width)
      Keyed(*c, &ARController::OnRAWWidthSet, receiver, "raw width", [receiver, width, l](const SizeEvent& e) {
        *l = e.limits;
        (receiver->*width)(e.raw);
      });
    if (height)
      Keyed(*c, &ARController::OnRAWHeightSet, receiver, "raw height", [receiver, height, l](const SizeEvent& e) {
        *l = e.limits;
        (receiver->*height)(e.raw);
      });
  }
  // An event of the open/close controller, reached as ARController's openCloseControll.
  template <class R>
  void OpenClose(R* receiver, sv::Event<> OpenCloseAnimControllerHook::*event, void (R::*handler)()) {
    ARController* c = ARController::Instance();
    if (!c) return;
    if (!c->openCloseControll) {
      MissingOpenClose();
      return;
    }
    On(*c->openCloseControll, event, receiver, handler);
  }
  // An event held by any component (the angle control's OnAngleChanged, ...).
  template <class Owner, class Holder, class R, class... A>
  void On(Owner& owner, sv::Event<A...> Holder::*event, R* receiver, void (R::*handler)(A...)) {
    auto key = sv::detail::HandlerKey::of_member(handler);
    sv::Event<A...>* ev = &(owner.*event);
    for (auto& e : entries_)
      if (e.owner.get() == &owner && e.event == ev && e.receiver == receiver && e.key == key) return;
    ev->add(receiver, handler);
    sv::Ref<sv::Component> life(&owner);
    entries_.push_back({life, ev, receiver, key, [life, ev, receiver, handler] {
                          if (life) ev->remove(receiver, handler);  // the event went with its owner
                        }});
  }

  // An event joined with a handler that is not a member (`key` tells it apart).
  template <class Owner, class Holder, class... A>
  void Keyed(Owner& owner, sv::Event<A...> Holder::*event, const void* receiver, std::string_view key,
             std::type_identity_t<std::function<void(A...)>> fn) {
    auto k = sv::detail::HandlerKey::of_string(key);
    sv::Event<A...>* ev = &(owner.*event);
    for (auto& e : entries_)
      if (e.owner.get() == &owner && e.event == ev && e.receiver == receiver && e.key == k) return;
    ev->add(receiver, key, std::move(fn));
    sv::Ref<sv::Component> life(&owner);
    std::string name(key);
    entries_.push_back({life, ev, receiver, k, [life, ev, receiver, name] {
                          if (life) ev->remove(receiver, name);
                        }});
  }

  // Leaves every event joined so far (those whose owner is gone went with it).
  void RemoveAll();
  std::size_t size() const { return entries_.size(); }

 private:
  static void MissingOpenClose();
  struct Entry {
    sv::Ref<sv::Component> owner;
    const void* event;
    const void* receiver;
    sv::detail::HandlerKey key;
    std::function<void()> remove;
  };
  std::vector<Entry> entries_;
};

}  // namespace sv::app
