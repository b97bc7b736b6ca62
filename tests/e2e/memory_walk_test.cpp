// Memory that returns: the demo's catalogue walk, every product picked, placed, painted and
// captured, drawn headless on the app's loop. After a first walk has warmed every cache
// (bundles on disk, fonts, shaders, the allocator's pools), a second walk must not need more
// memory of its own: whatever a product took is given back when the next one replaces it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "apps/shadeview/catalogue_tour.h"
#include "apps/shadeview/commands.h"
#include "engine/gfx/gfx.h"
#include "tests/e2e/workspace_fixture.h"

namespace sv::app {
namespace {

// Resident size of this process, in MB.
double resident_mb() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class MemoryWalk : public sv::test::WorkspaceFixture {
 protected:
  MemoryWalk() : WorkspaceFixture("memory") {}
};

// A drawn frame once left about 0.55 MB inside the driver for good: a walk of 13 products
// grew by several hundred MB. The bound leaves room for the allocator's noise only.
constexpr double kSecondWalkGrowthMb = 48;

TEST_F(MemoryWalk, ASecondCatalogueWalkNeedsNoMoreMemory) {
  auto gfx = make_backend(*app_, GfxMode::headless);  // the demo's: with its PNG writer
  ASSERT_TRUE(gfx) << gfx.error().message;
  gfx_ = std::move(*gfx);
  install_capture(*app_, *runner_);
  run("wait 1");  // the workspace reads its catalogue
  std::ostringstream log;
  auto first = tour_catalogue(*app_, *runner_, tmp_.path() / "first", log);
  ASSERT_TRUE(first) << first.error().message << "\n" << log.str();
  ASSERT_GT(first->size(), 10u);
  const double after_first = resident_mb();
  auto second = tour_catalogue(*app_, *runner_, tmp_.path() / "second", log);
  ASSERT_TRUE(second) << second.error().message << "\n" << log.str();
  const double after_second = resident_mb();
  EXPECT_LT(after_second - after_first, kSecondWalkGrowthMb)
      << "resident " << after_first << " MB after the first walk, " << after_second << " MB after the second";
}

}  // namespace
}  // namespace sv::app
