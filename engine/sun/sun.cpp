#include "engine/sun/sun.h"

#include <cmath>
#include <cstdio>

namespace sv {
namespace {

constexpr double kPi = 3.14159265358979323846;
double rad(double d) { return d * kPi / 180.0; }
double deg(double r) { return r * 180.0 / kPi; }
double wrap360(double d) {
  d = std::fmod(d, 360.0);
  return d < 0 ? d + 360.0 : d;
}

// The upper limb touches a flat horizon under a standard atmosphere (34' of refraction
// and the sun's 16' half width) when the geometric centre is this far below it.
constexpr double kHorizonDip = -0.8333;

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Julian day of a Gregorian date at 0h UT plus a fraction of a day.
double julian_day(int y, int m, double day) {
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  const double a = std::floor(y / 100.0);
  const double b = 2 - a + std::floor(a / 4);
  return std::floor(365.25 * (y + 4716)) + std::floor(30.6001 * (m + 1)) + day + b - 1524.5;
}

// Terrestrial minus universal time, seconds (Espenak and Meeus' fits). A minute of error
// here moves the sun by less than a thousandth of a degree along its path.
double delta_t(double year) {
  const double t = year - 2000;
  if (year < 1961) return 32;
  if (year < 1986) {
    const double u = year - 1975;
    return 45.45 + 1.067 * u - u * u / 260 - u * u * u / 718;
  }
  if (year < 2005)
    return 63.86 + 0.3345 * t - 0.060374 * t * t + 0.0017275 * t * t * t + 0.000651814 * t * t * t * t +
           0.00002373599 * t * t * t * t * t;
  if (year < 2050) return 62.92 + 0.32217 * t + 0.005589 * t * t;
  const double u = (year - 1820) / 100;
  return -20 + 32 * u * u - 0.5628 * (2150 - year);
}

SunPosition position_at(const SunPlace& place, double jd_ut, double year) {
  const double jde = jd_ut + delta_t(year) / 86400.0;
  const double t = (jde - 2451545.0) / 36525.0;

  // The sun's geometric mean elements and the equation of centre.
  const double l0 = wrap360(280.46646 + t * (36000.76983 + t * 0.0003032));
  const double m = 357.52911 + t * (35999.05029 - t * 0.0001537);
  const double e = 0.016708634 - t * (0.000042037 + t * 0.0000001267);
  const double c = std::sin(rad(m)) * (1.914602 - t * (0.004817 + t * 0.000014)) +
                   std::sin(rad(2 * m)) * (0.019993 - t * 0.000101) + std::sin(rad(3 * m)) * 0.000289;
  const double true_long = l0 + c;
  const double distance_au = 1.000001018 * (1 - e * e) / (1 + e * std::cos(rad(m + c)));

  // Apparent longitude: nutation in longitude and aberration.
  const double omega = 125.04452 - 1934.136261 * t;
  const double lambda = true_long - 0.00569 - 0.00478 * std::sin(rad(omega));
  const double eps0 = 23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
  const double eps = eps0 + 0.00256 * std::cos(rad(omega));

  const double ra = deg(std::atan2(std::cos(rad(eps)) * std::sin(rad(lambda)), std::cos(rad(lambda))));
  const double dec = deg(std::asin(std::sin(rad(eps)) * std::sin(rad(lambda))));

  // Apparent sidereal time at Greenwich, then the local hour angle.
  const double tu = (jd_ut - 2451545.0) / 36525.0;
  const double gmst = 280.46061837 + 360.98564736629 * (jd_ut - 2451545.0) + tu * tu * (0.000387933 - tu / 38710000.0);
  const double sun_mean = 280.4665 + 36000.7698 * t, moon_mean = 218.3165 + 481267.8813 * t;
  const double dpsi = (-17.20 * std::sin(rad(omega)) - 1.32 * std::sin(rad(2 * sun_mean)) -
                       0.23 * std::sin(rad(2 * moon_mean)) + 0.21 * std::sin(rad(2 * omega))) /
                      3600.0;
  const double gast = gmst + dpsi * std::cos(rad(eps));
  const double h = rad(wrap360(gast + place.longitude - ra));

  const double phi = rad(place.latitude), d = rad(dec);
  const double sin_alt = std::sin(phi) * std::sin(d) + std::cos(phi) * std::cos(d) * std::cos(h);
  double alt = deg(std::asin(std::fmax(-1.0, std::fmin(1.0, sin_alt))));
  // Seen from the surface, not from the Earth's centre: the sun's parallax (8.8").
  alt -= 8.794 / 3600.0 / distance_au * std::cos(rad(alt));
  // From the south, westward, then turned to be from the north, clockwise.
  const double az_south =
      deg(std::atan2(std::sin(h), std::cos(h) * std::sin(phi) - std::tan(d) * std::cos(phi)));
  return {wrap360(az_south + 180.0), alt};
}

double jd_of(int year, int month, int day, double local_minutes, double utc_offset) {
  return julian_day(year, month, day + (local_minutes - utc_offset * 60.0) / 1440.0);
}

}  // namespace

Result<void> check_sun_input(const SunPlace& place, const LocalTime& time) {
  auto bad = [](const std::string& what) { return make_error(ErrorKind::invalid, what); };
  if (!std::isfinite(place.latitude) || place.latitude < -90 || place.latitude > 90)
    return bad("latitude must be a number of degrees from -90 to 90");
  if (!std::isfinite(place.longitude) || place.longitude < -180 || place.longitude > 180)
    return bad("longitude must be a number of degrees from -180 to 180");
  if (time.year < 1900 || time.year > 2200) return bad("the year must be from 1900 to 2200");
  if (time.month < 1 || time.month > 12) return bad("the month must be from 1 to 12");
  if (time.day < 1 || time.day > days_in_month(time.year, time.month))
    return bad("day " + std::to_string(time.day) + " is not in month " + std::to_string(time.month) + " of " +
               std::to_string(time.year));
  if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || !std::isfinite(time.second) ||
      time.second < 0 || time.second >= 60)
    return bad("the time must be from 00:00 to 23:59");
  if (!std::isfinite(time.utc_offset) || time.utc_offset < -14 || time.utc_offset > 14)
    return bad("the UTC offset must be a number of hours from -14 to 14");
  return {};
}

SunPosition sun_position(const SunPlace& place, const LocalTime& time) {
  const double minutes = time.hour * 60.0 + time.minute + time.second / 60.0;
  const double jd = jd_of(time.year, time.month, time.day, minutes, time.utc_offset);
  return position_at(place, jd, time.year + (time.month - 0.5) / 12.0);
}

SunDay sun_day(const SunPlace& place, int year, int month, int day, double utc_offset) {
  const double year_f = year + (month - 0.5) / 12.0;
  auto above = [&](double minutes) {
    return position_at(place, jd_of(year, month, day, minutes, utc_offset), year_f).elevation - kHorizonDip;
  };
  // Ten-minute steps find every crossing (the sun never rises and sets again within ten
  // minutes outside the polar circles' edge days), then halving pins each to a second.
  auto crossing = [&](double lo, double hi, double f_lo) {
    for (int i = 0; i < 20; ++i) {
      const double mid = (lo + hi) / 2;
      const double f = above(mid);
      if ((f > 0) == (f_lo > 0)) lo = mid, f_lo = f;
      else hi = mid;
    }
    return (lo + hi) / 2;
  };
  SunDay out;
  constexpr double kStep = 10;
  double prev = above(0);
  bool any_up = prev > 0, any_down = prev <= 0;
  for (double t = kStep; t <= 1440.0 + 1e-9; t += kStep) {
    const double f = above(t);
    any_up |= f > 0;
    any_down |= f <= 0;
    if (prev <= 0 && f > 0 && !out.sunrise_minutes) out.sunrise_minutes = crossing(t - kStep, t, prev);
    if (prev > 0 && f <= 0) out.sunset_minutes = crossing(t - kStep, t, prev);
    prev = f;
  }
  out.up_all_day = !any_down;
  out.down_all_day = !any_up;
  return out;
}

std::string clock_text(double minutes) {
  long m = std::lround(minutes);
  if (m < 0) m = 0;
  if (m > 1439) m = 1439;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld", m / 60, m % 60);
  return buf;
}

SunDirection sun_direction(const SunPosition& sun, double north_x, double north_z) {
  const double len = std::hypot(north_x, north_z);
  if (len > 0) north_x /= len, north_z /= len;
  else north_x = 0, north_z = 1;
  const double east_x = north_z, east_z = -north_x;
  const double az = rad(sun.azimuth), el = rad(sun.elevation);
  const double ground = std::cos(el);
  return {ground * (std::cos(az) * north_x + std::sin(az) * east_x), std::sin(el),
          ground * (std::cos(az) * north_z + std::sin(az) * east_z)};
}

}  // namespace sv
