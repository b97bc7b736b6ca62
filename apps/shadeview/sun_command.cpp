// shadeview sun: the sun's place for a place, a date and a local time, to check by hand.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "apps/shadeview/commands.h"
#include "engine/sun/sun.h"

namespace sv {
namespace {

// The whole text has to be one finite number. strtod stops at the first character it can't use, so
// "12.5x" fails on the x, while "nan" and an overflowing "1e999" fail isfinite. Empty text needs
// its own test because there end already points at the terminator. The output is written even when
// the result is false.
bool parse_number(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0' && std::isfinite(out);
}

bool parse_date(const std::string& text, LocalTime& t) {
  char tail = 0;
  // The extra %c matches only if something follows the day, which makes the count 4. The length
  // test demands leading zeros: "2024-6-1" fills three fields but has 8 characters, so it is
  // refused.
  return std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &t.year, &t.month, &t.day, &tail) == 3 && text.size() == 10;
}

bool parse_clock(const std::string& text, LocalTime& t) {
  char tail = 0;
  return std::sscanf(text.c_str(), "%2d:%2d%c", &t.hour, &t.minute, &tail) == 2 && text.size() == 5;
}

}  // namespace

int run_sun(int argc, const char* const* argv) {
  SunPlace place;
  LocalTime time;
  bool have[5] = {};
  for (int i = 0; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "shadeview sun: %s needs a value\n", argv[i]);
      return 2;
    }
    // Stepping onto the value here is why the messages below name the flag as argv[i - 1]. The
    // value is taken whatever it looks like, so a negative longitude such as -73.9 is not mistaken
    // for a flag.
    const std::string value = argv[++i];
    bool ok = false;
    int slot = -1;
    // The comma runs two assignments in one branch. Slot numbers must keep the order of the names
    // array below, and 2 and 3 also choose the wording of the format error.
    if (flag == "--lat") ok = parse_number(value, place.latitude), slot = 0;
    else if (flag == "--lon") ok = parse_number(value, place.longitude), slot = 1;
    else if (flag == "--date") ok = parse_date(value, time), slot = 2;
    else if (flag == "--time") ok = parse_clock(value, time), slot = 3;
    else if (flag == "--utc-offset") ok = parse_number(value, time.utc_offset), slot = 4;
    else {
      std::fprintf(stderr, "shadeview sun: unknown option %s\n", argv[i - 1]);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "shadeview sun: %s takes %s, not \"%s\"\n", argv[i - 1],
                   slot == 2   ? "a date YYYY-MM-DD"
                   : slot == 3 ? "a time HH:MM"
                               : "a number",
                   value.c_str());
      return 2;
    }
    have[slot] = true;
  }
  static const char* const names[] = {"--lat", "--lon", "--date", "--time", "--utc-offset"};
  for (int k = 0; k < 5; ++k)
    if (!have[k]) {
      std::fprintf(stderr, "shadeview sun: %s is missing\n", names[k]);
      return 2;
    }
  // This waits until all five values are present, since it takes the place and the time together.
  if (auto r = check_sun_input(place, time); !r) {
    std::fprintf(stderr, "shadeview sun: %s\n", r.error().message.c_str());
    return 2;
  }
  const SunPosition sun = sun_position(place, time);
  std::printf("azimuth %.2f elevation %.2f\n", sun.azimuth, sun.elevation);
  const SunDay day = sun_day(place, time.year, time.month, time.day, time.utc_offset);
  const char* none = day.up_all_day ? "none (the sun stays up all day)"
                     : day.down_all_day ? "none (the sun stays down all day)"
                                        : "none on this day";
  std::printf("sunrise %s\n", day.sunrise_minutes ? clock_text(*day.sunrise_minutes).c_str() : none);
  std::printf("sunset %s\n", day.sunset_minutes ? clock_text(*day.sunset_minutes).c_str() : none);
  return 0;
}

}  // namespace sv
