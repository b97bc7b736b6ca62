// The sun's place in the sky for a place on Earth, a date and a local time.
//
// NOAA's solar equations (after Meeus, "Astronomical Algorithms", ch. 12, 22 and 25): the
// sun's apparent longitude from its mean elements with the equation of centre, nutation
// and aberration, apparent sidereal time for the hour angle, and the observer's parallax.
// Meeus gives the sun's place to about 0.01 degrees with these terms; checked against
// PyEphem within 0.05 degrees between 1950 and 2100.
#pragma once

#include <optional>
#include <string>

#include "engine/core/result.h"

namespace sv {

struct SunPlace {
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
};

// A civil date and a local clock time with that clock's offset from UTC (hours, east
// positive: +2 for central Europe in summer, -5.5 is not a zone but allowed).
struct LocalTime {
  int year = 2000, month = 1, day = 1;
  int hour = 12, minute = 0;
  double second = 0;
  double utc_offset = 0;
};

struct SunPosition {
  double azimuth = 0;    // degrees from north, clockwise (east 90)
  double elevation = 0;  // degrees above the horizon, geometric: no atmospheric refraction
};

// The day's rising and setting of the sun's upper limb under a standard atmosphere (the
// centre 0.8333 degrees below the horizon), as local clock minutes after midnight.
// Neither is set on a polar day or night; `up_all_day` tells which.
struct SunDay {
  std::optional<double> sunrise_minutes;
  std::optional<double> sunset_minutes;
  bool up_all_day = false;
  bool down_all_day = false;
};

// Checks a place and a time: a message naming the field that is out of range.
Result<void> check_sun_input(const SunPlace& place, const LocalTime& time);

SunPosition sun_position(const SunPlace& place, const LocalTime& time);
SunDay sun_day(const SunPlace& place, int year, int month, int day, double utc_offset);

// "05:07" for minutes after midnight (rounded to the minute); "24:00" never appears.
std::string clock_text(double minutes);

// The direction towards the sun in a frame whose +Y is up and whose north is `north`
// (a unit vector on the ground plane); east is north turned clockwise seen from above.
struct SunDirection {
  double x = 0, y = 1, z = 0;
};
SunDirection sun_direction(const SunPosition& sun, double north_x, double north_z);

}  // namespace sv
