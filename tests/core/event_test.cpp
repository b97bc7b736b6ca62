/*
 * Checks how a typed event and a widget's binding list pass a value on to their handlers. Handlers
 * write a line to a shared journal, and take_journal hands the lines over and empties it, so each
 * check sees just what happened since the last one. The Event tests subscribe a receiver with a
 * member function or a text key, and removal has to name the same pair. The EventList tests find
 * handlers by name, so the target type must be registered before a list is invoked.
 */
#include "engine/core/event.h"

#include <gtest/gtest.h>

#include "engine/core/event_list.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "tests/core/recorder.h"

namespace sv {
namespace {

using test::mark;
using test::take_journal;
using Lines = std::vector<std::string>;

// A journal line such as "x.b2" names the receiver, the handler and the value, so one string shows
// who was called with what.
struct Listener {
  std::string name;
  Event<int>* ev = nullptr;
  void on_a(int v) { mark(name + ".a" + std::to_string(v)); }
  void on_b(int v) { mark(name + ".b" + std::to_string(v)); }
};

TEST(Event, RaisesInSubscriptionOrderAndNothingWithoutSubscribers) {
  Event<int> ev;
  ev.raise(1);  // no subscribers: nothing happens
  Listener x{"x"}, y{"y"};
  // The second listener subscribes first, and x adds on_b before on_a, so the expected order can
  // come from nothing but the order of these calls.
  ev.add(&y, &Listener::on_a);
  ev.add(&x, &Listener::on_b);
  ev.add(&x, &Listener::on_a);
  ev.add(&x, "lambda", [](int v) { mark("lambda" + std::to_string(v)); });
  ev.raise(2);
  EXPECT_EQ(take_journal(), (Lines{"y.a2", "x.b2", "x.a2", "lambda2"}));
  ev.clear();
  ev.raise(3);
  EXPECT_TRUE(take_journal().empty());
  EXPECT_TRUE(ev.empty());
}

// Every case starts from the same four subscriptions, makes one removal and lists what a raise of
// 1 still reaches. A removal that matches nothing is allowed and changes nothing.
TEST(Event, RemovalMatchesReceiverAndHandler) {
  struct Case {
    const char* what;
    void (*remove)(Event<int>&, Listener& x, Listener& y);
    Lines left;
  };
  const Case cases[] = {
      {"same handler, other receiver stays", [](Event<int>& e, Listener& x, Listener&) { e.remove(&x, &Listener::on_a); },
       {"y.a1", "x.b1", "lambda1"}},
      {"same receiver, other handler stays", [](Event<int>& e, Listener&, Listener& y) { e.remove(&y, &Listener::on_a); },
       {"x.a1", "x.b1", "lambda1"}},
      {"a pair never added removes nothing", [](Event<int>& e, Listener&, Listener& y) { e.remove(&y, &Listener::on_b); },
       {"x.a1", "y.a1", "x.b1", "lambda1"}},
      {"a lambda by its key", [](Event<int>& e, Listener& x, Listener&) { e.remove(&x, "lambda"); },
       {"x.a1", "y.a1", "x.b1"}},
      {"a key with another receiver removes nothing", [](Event<int>& e, Listener&, Listener& y) { e.remove(&y, "lambda"); },
       {"x.a1", "y.a1", "x.b1", "lambda1"}},
      {"all of one receiver", [](Event<int>& e, Listener& x, Listener&) { e.remove_all(&x); }, {"y.a1"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Event<int> ev;
    Listener x{"x"}, y{"y"};
    ev.add(&x, &Listener::on_a);
    ev.add(&y, &Listener::on_a);
    ev.add(&x, &Listener::on_b);
    // A lambda cannot be compared with another, so it is stored under a receiver and a text key,
    // and both are needed to remove it.
    ev.add(&x, "lambda", [](int v) { mark("lambda" + std::to_string(v)); });
    c.remove(ev, x, y);
    ev.raise(1);
    EXPECT_EQ(take_journal(), c.left);
  }
}

// The same pair may be added twice, and one removal takes out one of them: one line is left, not
// two and not none.
TEST(Event, DuplicateSubscriptionIsRemovedOneAtATime) {
  Event<int> ev;
  Listener x{"x"};
  ev.add(&x, &Listener::on_a);
  ev.add(&x, &Listener::on_a);
  ev.remove(&x, &Listener::on_a);
  ev.raise(1);
  EXPECT_EQ(take_journal(), (Lines{"x.a1"}));
}

// The first handler of [first, second, third] changes the list while the event is raised.
TEST(Event, ChangesDuringARaise) {
  // The change is made on every raise. In the adding case, raise 1 adds a listener that runs in
  // raise 2, and the one added during raise 2 waits again, which is why "late.a2" appears once.
  struct Case {
    const char* what;
    void (*during)(Event<int>&);
    Lines first_raise, second_raise;
  };
  // Static, so that the lambda in the table can use it without a capture and still convert to a
  // plain function pointer.
  static Listener late{"late"};
  const Case cases[] = {
      {"removing a later handler skips it at once",
       [](Event<int>& e) { e.remove(nullptr, "third"); },
       {"first1", "second1"},
       {"first2", "second2"}},
      {"removing itself still finishes the raise",
       [](Event<int>& e) { e.remove(nullptr, "first"); },
       {"first1", "second1", "third1"},
       {"second2", "third2"}},
      {"adding waits for the next raise",
       [](Event<int>& e) { e.add(&late, &Listener::on_a); },
       {"first1", "second1", "third1"},
       {"first2", "second2", "third2", "late.a2"}},
      {"raising again inside runs the whole list first",
       [](Event<int>& e) {
         // Shared by all calls of this lambda, this counter stops the nesting at one level. Raise
         // 1 enters at 0 and raises 9; the inner call finds 1 and does not raise again. Both then
         // count down, so raise 2 starts from 0 and nests as well.
         static int depth = 0;
         if (depth++ == 0) e.raise(9);
         --depth;
       },
       {"first1", "first9", "second9", "third9", "second1", "third1"},
       {"first2", "first9", "second9", "third9", "second2", "third2"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Event<int> ev;
    auto during = c.during;
    // With a null receiver the key alone tells the three handlers apart. The event is captured by
    // reference because the handler changes the very list it is being called from.
    ev.add(nullptr, "first", [&ev, during](int v) {
      mark("first" + std::to_string(v));
      during(ev);
    });
    ev.add(nullptr, "second", [](int v) { mark("second" + std::to_string(v)); });
    ev.add(nullptr, "third", [](int v) { mark("third" + std::to_string(v)); });
    ev.raise(1);
    EXPECT_EQ(take_journal(), c.first_raise);
    ev.raise(2);
    EXPECT_EQ(take_journal(), c.second_raise);
  }
}

// ---- EventList: widget bindings ----------------------------------------------------------

struct Target : Component {
  // Each handler takes another parameter type, so the journal shows what the value was converted
  // to. std::to_string writes floats with six decimals, hence 0.25 as "0.250000".
  void SetFloat(float v) { mark("SetFloat " + std::to_string(v)); }
  void SetInt(int v) { mark("SetInt " + std::to_string(v)); }
  void SetBool(bool v) { mark(std::string("SetBool ") + (v ? "true" : "false")); }
  void SetText(std::string v) { mark("SetText " + v); }
  void Click() { mark("Click"); }
};

void register_target() {
  register_type<Target>("EventListTarget")
      .handler("SetFloat", &Target::SetFloat)
      .handler("SetInt", &Target::SetInt)
      .handler("SetBool", &Target::SetBool)
      .handler("SetText", &Target::SetText)
      .handler("Click", &Target::Click);
}

// An argument stored in the binding wins over the widget's value, and an empty one lets the
// widget's value through. Either is converted to the handler's parameter: the int 2 arrives as
// 2.000000 and the float 3.0 as 3. A handler without a parameter ignores both.
TEST(EventList, ArgumentlessBindingsTakeTheWidgetValue) {
  register_target();
  Scene scene;
  Target& target = scene.create_node("T").add_component<Target>();
  struct Case {
    const char* handler;
    Value argument;
    Value widget;
    const char* expect;
  };
  const Case cases[] = {
      {"SetFloat", {}, 0.25f, "SetFloat 0.250000"},
      {"SetFloat", 2, 0.25f, "SetFloat 2.000000"},
      {"SetFloat", 0.75f, {}, "SetFloat 0.750000"},
      {"SetInt", {}, 3.0f, "SetInt 3"},
      {"SetInt", 5, 3.0f, "SetInt 5"},
      {"SetBool", {}, true, "SetBool true"},
      {"SetBool", false, true, "SetBool false"},
      {"SetText", std::string("red"), 1.0f, "SetText red"},
      {"Click", {}, 0.5f, "Click"},
      {"Click", 4, {}, "Click"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.expect);
    EventList list;
    list.bindings.push_back({&target, c.handler, c.argument});
    list.invoke(c.widget);
    EXPECT_EQ(take_journal(), Lines{c.expect});
  }
}

TEST(EventList, SkipsDeadTargetsReportsUnknownHandlersThenCallsListeners) {
  register_target();
  Scene scene;
  Target& gone = scene.create_node("Gone").add_component<Target>();
  Target& live = scene.create_node("Live").add_component<Target>();
  EventList list;
  // One binding for each outcome, with the good one last, so it is reached only if the two before
  // it do not end the call.
  list.bindings = {{&gone, "Click", {}}, {&live, "Nope", {}}, {&live, "SetFloat", {}}};
  // Just the address matters: it is the key by which the listener is removed later.
  int owner = 0;
  list.add_listener(&owner, [](const Value& v) { mark("listener " + value_as_string(v)); });
  destroy_immediate(gone);
  LogCapture log;
  // The bool becomes 1.000000 for the float handler, while the listener gets the value as it was
  // sent.
  list.invoke(true);
  EXPECT_EQ(take_journal(), (Lines{"SetFloat 1.000000", "listener true"}));
  EXPECT_TRUE(log.contains("no handler Nope")) << log.text();
  EXPECT_TRUE(log.contains("Live")) << log.text();

  EventList copy = list;  // a copy carries the authored bindings, not run-time listeners
  copy.invoke(0.5f);
  EXPECT_EQ(take_journal(), (Lines{"SetFloat 0.500000"}));
  // The bindings stay when the listeners go, so the live SetFloat is still called.
  list.remove_listeners(&owner);
  list.invoke(0.5f);
  EXPECT_EQ(take_journal(), (Lines{"SetFloat 0.500000"}));
}

}  // namespace
}  // namespace sv
