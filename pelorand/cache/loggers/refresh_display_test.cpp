#include "pelorand/cache/loggers/refresh_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelorand::cache::loggers {
namespace {

TEST(Truncated, CutsToTheWidthInUtf16Units) {
  struct Case {
    std::string text;
    std::int32_t width;
    bool windows;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"abcdefghijkl", 10, false, "abcdefghi\u2026"},
      {"abcdefghij", 10, false, "abcdefghij"},
      {"abcdefghijkl", 10, true, "abcdef..."},
      {"abcdefghij", 10, true, "abcdefghij"},
      {"abc", 0, false, "\u2026"},
      {"abc", -5, false, "\u2026"},
      {"abcdef", 2, true, "..."},
      {"", 0, false, ""},
      // Characters of the basic plane count one unit whatever their UTF-8 length.
      {"\u00e9\u00e9\u00e9\u00e9\u00e9", 5, false, "\u00e9\u00e9\u00e9\u00e9\u00e9"},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9", 3, false, "\u00e9\u00e9\u2026"},
      {"\u20ac\u20ac\u20ac\u20ac", 3, false, "\u20ac\u20ac\u2026"},
      // A character outside it takes two units, and its pair is never split.
      {"ab\U0001F600cd", 5, false, "ab\U0001F600\u2026"},
      {"ab\U0001F600cd", 4, false, "ab\u2026"},
      {"ab\U0001F600", 4, false, "ab\U0001F600"},
      {"ab\U0001F600", 3, false, "ab\u2026"},
      // A stray byte counts one unit and is kept as it is.
      {"a\xffz", 3, false, "a\xffz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RefreshDisplay::truncated(c.text, c.width, c.windows), c.expected)
        << "[" << c.text << "] to " << c.width << (c.windows ? " on Windows" : "");
  }
}

TEST(ShownUrl, MasksUserInformationAndControlCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://repo.example/a.jar", "https://repo.example/a.jar"},
      {"https://user:secret@repo.example/a.jar", "https://****@repo.example/a.jar"},
      {"https://repo.example/\x1b[2Ja.jar", "https://repo.example/?[2Ja.jar"},
      {"https://repo.example/a\r\nb\tc\x7f", "https://repo.example/a??b?c?"},
      {"https://repo.example/\xc2\x9b" "31m", "https://repo.example/?31m"},
      {"https://repo.example/caf\xc3\xa9.jar", "https://repo.example/caf\xc3\xa9.jar"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(RefreshDisplay::shownUrl(url), expected);
}

TEST(FormatFixed, RoundsHalfUpOnTheShortestDecimalForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::tuple<double, int, std::string>> cases = {
      {0.0, 1, "0.0"},        {1.25, 1, "1.3"},       {0.15, 1, "0.2"},        {1.5, 1, "1.5"},
      {99.95, 1, "100.0"},    {99.9, 1, "99.9"},      {105.0, 1, "105.0"},     {50.0, 2, "50.00"},
      {0.005, 2, "0.01"},     {0.004, 2, "0.00"},     {1e-7, 2, "0.00"},       {0.05, 1, "0.1"},
      {1234.5678, 2, "1234.57"}, {1e20, 1, "100000000000000000000.0"}, {-2.25, 1, "-2.3"},
      {9.96, 1, "10.0"},      {nan, 1, "NaN"},        {inf, 1, "Infinity"},    {-inf, 2, "-Infinity"},
  };
  for (const auto& [value, decimals, expected] : cases) {
    EXPECT_EQ(formatFixed(value, decimals), expected) << value << " with " << decimals;
  }
  EXPECT_EQ(padLeft("NaN", 5), "  NaN");
  EXPECT_EQ(padLeft("Infinity", 5), "Infinity");
}

}  // namespace
}  // namespace pelorand::cache::loggers
