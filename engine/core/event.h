// Event<Args...>: an ordered list of (receiver, handler) subscriptions.
//
//   ev.add(this, &Awning::OnWidthSet);     // member handler: identity is (this, &method)
//   ev.add(this, "tag", [](float w) {});   // lambda: identity is (receiver, key)
//   ev.raise(1.2f);                        // subscription order; nothing without subscribers
//   ev.remove(this, &Awning::OnWidthSet);  // matches receiver and handler
//
// Adding during a raise takes effect from the next raise; removing during a raise takes
// effect at once (a removed handler is never called again).
#pragma once
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/require.h"

namespace sv {

namespace detail {
// A comparable identity for a handler: a member-function pointer's bytes, or a string key.
struct HandlerKey {
  std::array<unsigned char, 2 * sizeof(void*)> bytes{};
  std::size_t size = 0;
  const void* tag = nullptr;  // distinguishes keys of different member types / string keys
  bool operator==(const HandlerKey& o) const {
    return tag == o.tag && size == o.size && std::memcmp(bytes.data(), o.bytes.data(), size) == 0;
  }
  template <class M>
  static HandlerKey of_member(M m) {
    static_assert(sizeof(M) <= 2 * sizeof(void*));
    static const char type_tag = 0;
    HandlerKey k;
    std::memcpy(k.bytes.data(), &m, sizeof(M));
    k.size = sizeof(M);
    k.tag = &type_tag;
    return k;
  }
  static HandlerKey of_string(std::string_view s) {
    HandlerKey k;
    k.size = std::min(s.size(), k.bytes.size());
    std::memcpy(k.bytes.data(), s.data(), k.size);
    static const char string_tag = 0;
    k.tag = &string_tag;
    return k;
  }
};
}  // namespace detail

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  template <class R>
  void add(R* receiver, void (R::*method)(Args...)) {
    add_entry(receiver, detail::HandlerKey::of_member(method),
              [receiver, method](Args... a) { (receiver->*method)(a...); });
  }
  void add(const void* receiver, std::string_view key, Handler fn) {
    add_entry(receiver, detail::HandlerKey::of_string(key), std::move(fn));
  }
  template <class R>
  void remove(R* receiver, void (R::*method)(Args...)) {
    remove_entry(receiver, detail::HandlerKey::of_member(method));
  }
  void remove(const void* receiver, std::string_view key) {
    remove_entry(receiver, detail::HandlerKey::of_string(key));
  }
  // Drops every subscription of a receiver.
  void remove_all(const void* receiver) {
    for (auto& e : entries_)
      if (e.receiver == receiver) e.removed = true;
    compact();
  }
  void clear() {
    for (auto& e : entries_) e.removed = true;
    compact();
  }

  void raise(Args... args) {
    if (entries_.empty()) return;
    struct Raising {  // ends the raise even when a handler throws
      Event& e;
      ~Raising() {
        --e.raising_;
        e.compact();
      }
    };
    ++raising_;
    Raising raising{*this};
    std::size_t n = entries_.size();  // later additions wait for the next raise
    for (std::size_t i = 0; i < n; ++i) {
      if (entries_[i].removed) continue;
      // The handler lives on the heap and is never erased during a raise, so it stays valid
      // even if it adds to this event (which may move the entries).
      Handler* fn = entries_[i].fn.get();
      try {
        (*fn)(args...);
      } catch (const NullReference&) {
        // That handler ended (the error is logged where it was thrown); the others run.
      }
    }
  }

  std::size_t size() const {
    std::size_t n = 0;
    for (auto& e : entries_) n += !e.removed;
    return n;
  }
  bool empty() const { return size() == 0; }
  bool contains(const void* receiver) const {
    for (auto& e : entries_)
      if (!e.removed && e.receiver == receiver) return true;
    return false;
  }

 private:
  struct Entry {
    const void* receiver;
    detail::HandlerKey key;
    std::unique_ptr<Handler> fn;
    bool removed = false;
  };
  void add_entry(const void* receiver, detail::HandlerKey key, Handler fn) {
    entries_.push_back(Entry{receiver, key, std::make_unique<Handler>(std::move(fn)), false});
  }
  void remove_entry(const void* receiver, const detail::HandlerKey& key) {
    for (auto& e : entries_)
      if (!e.removed && e.receiver == receiver && e.key == key) {
        e.removed = true;
        break;  // one subscription per call, like delegate removal
      }
    compact();
  }
  void compact() {
    if (raising_) return;
    std::erase_if(entries_, [](const Entry& e) { return e.removed; });
  }

  std::vector<Entry> entries_;
  int raising_ = 0;
};

}  // namespace sv
