// The shade study's line in a shared picture's text: the wording customers read, and where it
// stands among the configuration's lines.
#include <gtest/gtest.h>

#include <string>

#include "app/capture/Screenshot.h"

namespace sv::app {
namespace {

PictureShade shade(int day, int month, std::string time, int percent, double w, double d) {
  PictureShade s;
  s.day = day, s.month = month, s.time = std::move(time), s.sharePercent = percent;
  s.terraceWidthM = w, s.terraceDepthM = d;
  return s;
}

TEST(ShadeLine, ReadsAsTheSentenceCustomersAreShown) {
  struct Case {
    PictureShade in;
    const char* text;
  } cases[] = {
      {shade(21, 7, "15:00", 78, 4.0, 3.0), "Shade at 15:00 on 21 July: 78 % of the 4.0 \u00d7 3.0 m terrace"},
      {shade(1, 1, "06:45", 0, 0.5, 0.5), "Shade at 06:45 on 1 January: 0 % of the 0.5 \u00d7 0.5 m terrace"},
      {shade(31, 12, "19:05", 100, 6.04, 3.96), "Shade at 19:05 on 31 December: 100 % of the 6.0 \u00d7 4.0 m terrace"},
      // A stored record from elsewhere with a month out of range still gives a line.
      {shade(3, 13, "12:00", 50, 2, 2), "Shade at 12:00 on 3 ?: 50 % of the 2.0 \u00d7 2.0 m terrace"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShadeLine(c.in), c.text);
}

TEST(ShadeLine, ClosesTheConfigurationAndIsLeftOutWithoutAStudy) {
  PictureConfiguration c;
  c.product = "Arm awning";
  c.widthCm = 400, c.heightCm = 250;
  c.fabric = "Stripe 12";
  const std::string without = ConfigurationLines(c);
  EXPECT_EQ(without.find("Shade at"), std::string::npos);
  c.shade = shade(21, 6, "13:00", 64, 4.0, 3.5);
  const std::string with = ConfigurationLines(c);
  EXPECT_EQ(with, without + "Shade at 13:00 on 21 June: 64 % of the 4.0 \u00d7 3.5 m terrace\n");
}

}  // namespace
}  // namespace sv::app
