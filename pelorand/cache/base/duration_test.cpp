/*
 * Checks parseDuration against a table of texts, toString against a handful of values, and runs
 * the shared RecordContract suite over sample durations. One loop walks the table and either
 * compares the parsed value or demands an error. The samples reach the suite through a
 * specialization of RecordSamples, which has to stand before the suite is instantiated.
 */
#include "pelorand/cache/base/duration.h"

#include <gtest/gtest.h>

#include "testing/record_contract.h"

namespace pelorand::cache {
namespace {

using namespace std::chrono_literals;

TEST(ParseDurationTest, Texts) {
  // An empty `expected` means the text must be refused.
  struct Case {
    std::string text;
    std::optional<Duration> expected;
  };
  // 106751 days are 9.2232864e18 ns and fit in 64 signed bits; 106752 days are 9.2233728e18 and do
  // not. "1e10d" is finite as a double (8.64e23 ns) but too long, hence an error, while "1e300s"
  // leaves the double range once scaled to 1e309 ns and comes out infinite. As doubles,
  // 9223372036854775807 and 9223372036854775808 are the same number, so telling those two rows
  // apart takes more precision than a double has.
  const Case cases[] = {
      {"0", Duration::finite(0ns)},
      {"000", Duration::finite(0ns)},
      {"0s", Duration::finite(0ns)},
      {"1.5h", Duration::finite(90min)},
      {" 2 d ", Duration::finite(48h)},
      {"2\td", Duration::finite(48h)},
      {"10 minutes", Duration::finite(10min)},
      {"1hr", Duration::finite(1h)},
      {"3hrs", Duration::finite(3h)},
      {"100ms", Duration::finite(100ms)},
      {"5\xc2\xb5s", Duration::finite(5us)},
      {"7micros", Duration::finite(7us)},
      {"7nanos", Duration::finite(7ns)},
      {"-5s", Duration::finite(-5s)},
      {"+5s", Duration::finite(5s)},
      {"1e3ms", Duration::finite(1s)},
      {".5s", Duration::finite(500ms)},
      {"1.0000000004s", Duration::finite(1'000'000'000ns)},
      {"Inf", Duration::inf()},
      {"PlusInf", Duration::inf()},
      {"+Inf", Duration::inf()},
      {"Duration.Inf", Duration::inf()},
      {"MinusInf", Duration::minusInf()},
      {"-Inf", Duration::minusInf()},
      {"Duration.MinusInf", Duration::minusInf()},
      {"Duration.Undefined", Duration::undefined()},
      {"Infinitys", std::nullopt},
      {"NaNs", std::nullopt},
      {"1e400s", Duration::inf()},
      {"24", std::nullopt},
      {"", std::nullopt},
      {" 0", std::nullopt},
      {"10H", std::nullopt},
      {"inf", std::nullopt},
      {"5days ", Duration::finite(120h)},
      {"5ds", std::nullopt},
      {"s", std::nullopt},
      {"1.5", std::nullopt},
      {"abcs", std::nullopt},
      {"106752d", std::nullopt},
      {"106751d", Duration::finite(std::chrono::hours(24) * 106751)},
      {"9223372036854775807ns", Duration::finite(std::chrono::nanoseconds(9223372036854775807LL))},
      {"9223372036854775808ns", std::nullopt},
      {"1e300s", Duration::inf()},
      {"1e10d", std::nullopt},
      // Fractions of a nanosecond round half up, on both sides of zero and of 2^52.
      {"1.5ns", Duration::finite(2ns)},
      {"2.5ns", Duration::finite(3ns)},
      {"0.4ns", Duration::finite(0ns)},
      {"-0.4ns", Duration::finite(0ns)},
      {"-0.6ns", Duration::finite(-1ns)},
      {"-1.5ns", Duration::finite(-1ns)},
      {"-2.5ns", Duration::finite(-2ns)},
      {"4503599627370495.5ns", Duration::finite(std::chrono::nanoseconds(4503599627370496LL))},
      {"4503599627370497.5ns", Duration::finite(std::chrono::nanoseconds(4503599627370498LL))},
      {"-4503599627370495.5ns", Duration::finite(std::chrono::nanoseconds(-4503599627370495LL))},
  };
  for (const auto& c : cases) {
    auto got = parseDuration(c.text);
    if (c.expected) {
      // ASSERT leaves the test here because the next line dereferences `got`. The streamed message
      // is evaluated just when the check fails, so error() is read only from a result that has
      // one.
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, *c.expected) << c.text << " gave " << got->toString();
    } else {
      EXPECT_FALSE(got.has_value()) << c.text << " gave " << got->toString();
    }
  }
}

// Zero is divisible by each unit and so takes the largest, days; 1500 ms is no whole number of
// seconds, so it stays in milliseconds.
TEST(DurationTest, TextForms) {
  EXPECT_EQ(Duration::finite(90min).toString(), "90 minutes");
  EXPECT_EQ(Duration::finite(24h).toString(), "1 day");
  EXPECT_EQ(Duration::finite(1500ms).toString(), "1500 milliseconds");
  EXPECT_EQ(Duration::finite(0ns).toString(), "0 days");
  EXPECT_EQ(Duration::inf().toString(), "Duration.Inf");
  EXPECT_EQ(Duration::undefined().toString(), "Duration.Undefined");
}

}  // namespace
}  // namespace pelorand::cache

template <>
struct testing_support::RecordSamples<pelorand::cache::Duration> {
  using D = pelorand::cache::Duration;
  static D base() { return D::finite(std::chrono::minutes(90)); }
  static std::vector<D> changed() {
    return {D::finite(std::chrono::minutes(91)), D::inf(), D::minusInf(), D::undefined()};
  }
};

namespace testing_support {
using DurationRecords = ::testing::Types<pelorand::cache::Duration>;
// The macro builds identifiers out of the suite's name, so it needs the plain name and hence this
// namespace.
INSTANTIATE_TYPED_TEST_SUITE_P(Durations, RecordContract, DurationRecords);
}  // namespace testing_support
