// Every ordered pair of catalogue products, one after the other in one workspace: pick A,
// place, size, paint, close and open it; then pick B and do the same. A product that stays
// subscribed to a panel widget or a controller event after its model was replaced is called
// on a destroyed object when the next one sets up the panel; the sanitizer preset turns that
// into a failure. One walk covers all pairs (a route through the complete directed graph of
// products, each pair once, a product after itself included), so the start screen and the
// downloads are paid once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "app/workspace/AngleController.h"
#include "app/workspace/RotateObject.h"
#include "app/workspace/panel_hooks.h"
#include "apps/shadeview/catalogue_tour.h"
#include "engine/ui/widgets.h"
#include "tests/e2e/workspace_fixture.h"

namespace sv::app {
namespace {

// A closed route over n products that takes every ordered pair (i, j), i == j included,
// exactly once: Hierholzer's walk on the complete directed graph with loops.
std::vector<int> every_pair_route(int n) {
  std::vector<int> next(n, 0);  // the next successor each product has not yet led to
  std::vector<int> stack{0}, route;
  while (!stack.empty()) {
    int v = stack.back();
    if (next[v] < n) {
      stack.push_back(next[v]++);
    } else {
      route.push_back(v);
      stack.pop_back();
    }
  }
  return {route.rbegin(), route.rend()};
}

TEST(CataloguePairsRoute, TakesEveryOrderedPairOnce) {
  for (int n : {1, 2, 5, 13}) {
    const std::vector<int> r = every_pair_route(n);
    ASSERT_EQ(r.size(), static_cast<std::size_t>(n * n + 1));
    std::map<std::pair<int, int>, int> seen;
    for (std::size_t i = 1; i < r.size(); ++i) ++seen[{r[i - 1], r[i]}];
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(n * n));
    for (auto& [pair, count] : seen) EXPECT_EQ(count, 1);
  }
}

class CataloguePairs : public sv::test::WorkspaceFixture {
 protected:
  CataloguePairs() : WorkspaceFixture("catalogue pairs") {}

  // The panel's events that still have subscribers, by name.
  static std::string Listeners(ARController& c) {
    std::string out;
    auto note = [&out](const char* name, std::size_t n) {
      if (n) out += std::string(name) + " " + std::to_string(n) + "; ";
    };
    note("OnWidthSet", c.OnWidthSet.size());
    note("OnHeightSet", c.OnHeightSet.size());
    note("OnRAWWidthSet", c.OnRAWWidthSet.size());
    note("OnRAWHeightSet", c.OnRAWHeightSet.size());
    note("OnFirstSet", c.OnFirstSet.size());
    note("OnSecondSet", c.OnSecondSet.size());
    note("OnThirdSet", c.OnThirdSet.size());
    note("OnInnerTextureSet", c.OnInnerTextureSet.size());
    note("OnUpClicked", c.OnUpClicked.size());
    note("OnDownClicked", c.OnDownClicked.size());
    note("OnInClicked", c.OnInClicked.size());
    note("OnOutClicked", c.OnOutClicked.size());
    if (c.openCloseControll) {
      note("OnOpenedEvent", c.openCloseControll->OnOpenedEvent.size());
      note("OnClosedEvent", c.openCloseControll->OnClosedEvent.size());
    }
    if (AngleController* a = AngleController::Instance()) note("OnAngleChanged", a->OnAngleChanged.size());
    for (RotateObject* r : {c.rotateUIRight.get(), c.rotateUILeft.get()})
      if (r) {
        note("OnPointerDownEvent", r->OnPointerDownEvent.size());
        note("OnPointerUpEvent", r->OnPointerUpEvent.size());
      }
    return out;
  }
};

TEST_F(CataloguePairs, EveryProductAfterEveryOtherRunsClean) {
  run("frames 2");  // the workspace's controller reads the catalogue when it starts
  ARController* c = ARController::Instance();
  ASSERT_NE(c, nullptr);
  ASSERT_FALSE(c->catalogues().empty());
  const group root = *c->catalogues().back();
  const std::vector<sv::TourStop> stops = sv::tour_stops(root);
  ASSERT_GE(stops.size(), 2u);
  const std::vector<int> route = every_pair_route(static_cast<int>(stops.size()));
  const auto began = std::chrono::steady_clock::now();
  std::ostringstream log;
  for (std::size_t i = 0; i < route.size(); ++i) {
    const sv::TourStop& stop = stops[route[i]];
    SCOPED_TRACE(std::to_string(i) + ": " + stop.item->name);
    auto done = sv::tour_product(*app_, *runner_, stop, log);
    ASSERT_TRUE(done) << done.error().message << "\n" << out_.str();
    // After its closes and opens the product gave the panel back: Close or Open takes taps.
    if (shown("Canvas/ARMenu/AnimPanel")) {
      auto takes_taps = [this](const char* path) {
        const sv::Node* n = node(path);
        return n && n->active_in_hierarchy() && n->get_component<sv::ui::Button>()->interactable;
      };
      EXPECT_TRUE(takes_taps("Canvas/ARMenu/AnimPanel/CloseButton") || takes_taps("Canvas/ARMenu/AnimPanel/OpenButton"))
          << stop.item->name << " did not give the panel back";
    }
    // The model on show is the one just picked, alone under the spawn point.
    ASSERT_TRUE(c->res);
    EXPECT_EQ(c->res->name(), stop.item->assetName);
    ASSERT_TRUE(c->SpawnPoint);
    EXPECT_EQ(c->SpawnPoint->child_count(), 1u);
    auto back = sv::tour_to_top(*app_, *runner_, root.name, log);
    ASSERT_TRUE(back) << back.error().message << "\n" << out_.str();
    run("frames 2");  // what was scheduled for destruction has gone
    // With the product gone, nothing listens to the panel any more.
    EXPECT_EQ(Listeners(*c), "") << "after " << stop.item->name;
    // Back at the top level, the model has gone with its product.
    ASSERT_TRUE(c->SpawnPoint);
    EXPECT_EQ(c->SpawnPoint->child_count(), 0u);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::cout << route.size() << " picks covering " << stops.size() * stops.size() << " ordered pairs in " << seconds
            << " s\n";
}

}  // namespace
}  // namespace sv::app
