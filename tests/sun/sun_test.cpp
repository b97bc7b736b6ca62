/*
 * Checks the sun calculations in two ways: against figures printed by a Python script that runs as
 * a child process, and against fixed cases with known answers. The script's lines are parsed by
 * their first word, "pos" for a position and "day" for sunrise and sunset, and each is compared
 * with the result for the same place and date. The fixed cases cover polar days, refused input,
 * the direction vector and clock text, and need no Python.
 */
#include "engine/sun/sun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace sv {
namespace {

// PyEphem's figures for a table of places, dates and hours; empty when PyEphem is absent.
std::vector<std::string> ephem_lines(int& status) {
  // Stderr joins stdout so that a Python error ends up in the lines, where the failed status
  // assertion can print the last one.
  const std::string cmd = "/usr/bin/python3 " SV_SOURCE_DIR "/tests/sun/ephem_reference.py 2>&1";
  std::vector<std::string> lines;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    status = -1;
    return lines;
  }
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) lines.emplace_back(buf);
  const int rc = pclose(p);
  // pclose gives a wait status, not an exit code; a child ended by a signal has no exit code and
  // becomes -1.
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return lines;
}

// The shorter way round the circle: 359.9 and 0.1 differ by 359.8, which becomes 0.2.
double angle_gap(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

TEST(Sun, PositionsAgreeWithPyEphemWithinFiveHundredthsOfADegree) {
  int status = 0;
  const auto lines = ephem_lines(status);
  // 127 is the shell's own code for a command it can't find, here a missing interpreter.
  if (status == 77 || status == 127) GTEST_SKIP() << "PyEphem is not installed (python3-ephem)";
  ASSERT_EQ(status, 0) << (lines.empty() ? "" : lines.back());
  int positions = 0, days = 0;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string kind;
    SunPlace place;
    LocalTime t;
    in >> kind >> place.latitude >> place.longitude >> t.year >> t.month >> t.day;
    if (kind == "pos") {
      double az = 0, el = 0;
      in >> t.hour >> t.minute >> t.utc_offset >> az >> el;
      ASSERT_TRUE(check_sun_input(place, t));
      const SunPosition ours = sun_position(place, t);
      EXPECT_NEAR(ours.elevation, el, 0.05) << line;
      // Near the zenith the azimuth swings fast for a tiny change of place; what must agree
      // is the place on the sky, so the azimuth's gap counts along the sun's own circle.
      EXPECT_LT(angle_gap(ours.azimuth, az) * std::cos(el * M_PI / 180), 0.05) << line;
      ++positions;
    } else if (kind == "day") {
      std::string rise, set;
      in >> t.utc_offset >> rise >> set;
      const SunDay ours = sun_day(place, t.year, t.month, t.day, t.utc_offset);
      // Both sides must agree that the event exists before the optional is read; "-" stands for
      // none and would make std::stod throw.
      ASSERT_EQ(ours.sunrise_minutes.has_value(), rise != "-") << line;
      ASSERT_EQ(ours.sunset_minutes.has_value(), set != "-") << line;
      if (ours.sunrise_minutes) {
        EXPECT_NEAR(*ours.sunrise_minutes, std::stod(rise), 1.0) << line;
      }
      if (ours.sunset_minutes) {
        EXPECT_NEAR(*ours.sunset_minutes, std::stod(set), 1.0) << line;
      }
      ++days;
    }
  }
  // Without these counts, empty output with exit status 0 would pass with nothing compared.
  EXPECT_GT(positions, 0);
  EXPECT_GT(days, 0);
}

TEST(Sun, PolarDaysAndNightsHaveNoSunriseOrSunset) {
  const SunPlace tromso{69.65, 18.96};
  const SunDay june = sun_day(tromso, 2027, 6, 21, 2);
  EXPECT_TRUE(june.up_all_day);
  EXPECT_FALSE(june.sunrise_minutes || june.sunset_minutes);
  const SunDay december = sun_day(tromso, 2027, 12, 21, 1);
  EXPECT_TRUE(december.down_all_day);
  EXPECT_FALSE(december.sunrise_minutes || december.sunset_minutes);
}

TEST(Sun, OutOfRangeInputIsRefusedNamingTheField) {
  struct Case {
    SunPlace place;
    LocalTime time;
    const char* names;
  };
  // NAN fails every ordered comparison, so a plain below-or-above range test would let it through.
  // 2027 has no 29 February; 2028 does and is accepted below.
  const Case cases[] = {
      {{91, 0}, {}, "latitude"},
      {{NAN, 0}, {}, "latitude"},
      {{0, -181}, {}, "longitude"},
      {{0, 0}, {2027, 2, 29, 12, 0, 0, 0}, "day 29"},
      {{0, 0}, {2027, 13, 1, 12, 0, 0, 0}, "month"},
      {{0, 0}, {2027, 1, 1, 24, 0, 0, 0}, "time"},
      {{0, 0}, {2027, 1, 1, 12, 0, 0, 15}, "UTC offset"},
  };
  for (const Case& c : cases) {
    const auto r = check_sun_input(c.place, c.time);
    ASSERT_FALSE(r) << c.names;
    EXPECT_NE(r.error().message.find(c.names), std::string::npos) << r.error().message;
  }
  EXPECT_TRUE(check_sun_input({0, 0}, {2028, 2, 29, 12, 0, 0, 0}));
}

TEST(Sun, DirectionFollowsTheGivenNorth) {
  // Due south at 30 degrees up, with north along +Z: the sun lies towards -Z.
  SunDirection d = sun_direction({180, 30}, 0, 1);
  // Height is sin 30 = 0.5, leaving cos 30 = 0.866 along the ground.
  EXPECT_NEAR(d.x, 0, 1e-9);
  EXPECT_NEAR(d.y, 0.5, 1e-9);
  EXPECT_NEAR(d.z, -std::sqrt(3.0) / 2, 1e-9);
  // Due east with north along +Z: east is +X (clockwise seen from above).
  d = sun_direction({90, 0}, 0, 1);
  EXPECT_NEAR(d.x, 1, 1e-9);
  EXPECT_NEAR(d.z, 0, 1e-9);
}

TEST(Sun, ClockTextRoundsAndStaysInTheDay) {
  EXPECT_EQ(clock_text(307.4), "05:07");
  // Plain rounding would give 1440 minutes, or 24:00.
  EXPECT_EQ(clock_text(1439.8), "23:59");
  EXPECT_EQ(clock_text(-3), "00:00");
}

}  // namespace
}  // namespace sv
