/*
 * Reads durations from text into whole nanoseconds and writes them back in the largest unit that
 * divides them evenly. Parsing strips whitespace, tries the special names, splits the trailing
 * unit letters from the number, and then multiplies number and unit, exactly for integers and in
 * floating point otherwise. Text that does not fit comes back as an error value that quotes the
 * input.
 */
#include "pelorand/cache/base/duration.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>


namespace pelorand::cache {
namespace {

// The floor of a finite value, computed here: the maths library would be loaded by every
// process start for this one call. Values of 2^52 and beyond are whole already; below that
// the conversion to an integer truncates exactly. (The sign of a zero does not matter here.)
double floorOf(double x) {
  // The negated comparison also sends NaN out here; converting NaN or a value beyond the integer
  // range would be undefined.
  if (!(std::fabs(x) < 4503599627370496.0)) return x;
  const double truncated = static_cast<double>(static_cast<std::int64_t>(x));
  // The conversion cuts toward zero, which is too high for negative fractions: -2.5 gives -2 and
  // is stepped down to -3, while 2.5 gives 2 and stays.
  return truncated > x ? truncated - 1.0 : truncated;
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct Unit {
  std::int64_t nanos;
  std::string_view singular;
  std::string_view plural;
};
// Sorted from the largest unit down, because unitText() takes the first one that divides the count
// without remainder.
constexpr Unit kUnits[] = {
    {86'400'000'000'000LL, "day", "days"},   {3'600'000'000'000LL, "hour", "hours"},
    {60'000'000'000LL, "minute", "minutes"}, {1'000'000'000LL, "second", "seconds"},
    {1'000'000LL, "millisecond", "milliseconds"}, {1'000LL, "microsecond", "microseconds"},
    {1LL, "nanosecond", "nanoseconds"},
};

// Matches case-sensitively: a short name must be exact, and a long one may end in a plural "s", so
// "hours" is known and "hs" is not. An empty name finds nothing, which is how a number without a
// unit gets rejected.
std::optional<std::int64_t> unitNanos(std::string_view name) {
  struct Names {
    std::string_view shortName;
    std::string_view longNames[2];
    std::int64_t nanos;
  };
  static constexpr Names table[] = {
      {"d", {"day", ""}, 86'400'000'000'000LL},
      {"h", {"hr", "hour"}, 3'600'000'000'000LL},
      {"m", {"min", "minute"}, 60'000'000'000LL},
      {"s", {"sec", "second"}, 1'000'000'000LL},
      {"ms", {"milli", "millisecond"}, 1'000'000LL},
      {"\xc2\xb5s", {"micro", "microsecond"}, 1'000LL},
      {"ns", {"nano", "nanosecond"}, 1LL},
  };
  for (const auto& n : table) {
    if (name == n.shortName) return n.nanos;
    for (std::string_view longName : n.longNames) {
      // Were an empty long name compared, it would match a missing unit, and through the plural
      // rule below a lone "s" as well.
      if (longName.empty()) continue;
      if (name == longName) return n.nanos;
      if (name.size() == longName.size() + 1 && name.starts_with(longName) && name.back() == 's') return n.nanos;
    }
  }
  return std::nullopt;
}

// Java's whitespace: the ASCII controls \t..\r and \x1c..\x1f, the blank, and the Unicode
// space, line and paragraph separators other than the no-break ones.
std::size_t whitespaceLength(std::string_view s) {
  // Reads the first byte unchecked, so the text must not be empty; the caller's loop bound ensures
  // that.
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f)) return 1;
  static constexpr std::string_view multi[] = {
      "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84",
      "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
      "\xe2\x80\xa9", "\xe2\x81\x9f", "\xe3\x80\x80",
  };
  for (std::string_view m : multi) {
    if (s.starts_with(m)) return m.size();
  }
  // Zero means the text does not start with whitespace, and the caller tests it as false.
  return 0;
}

// Looks backwards at the character that ends just before `end`, and sets `len` to its size in
// bytes only when it is a letter.
bool isLetterAt(std::string_view s, std::size_t end, std::size_t& len) {
  // Letters as far as unit names go: ASCII ones and the micro sign.
  if (end >= 1) {
    const unsigned char c = static_cast<unsigned char>(s[end - 1]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      len = 1;
      return true;
    }
  }
  // The micro sign takes two bytes in UTF-8, so the caller has to step back by two to keep it
  // whole.
  if (end >= 2 && s.substr(end - 2, 2) == "\xc2\xb5") {
    len = 2;
    return true;
  }
  return false;
}

std::optional<std::int64_t> parseLong(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // Checked by hand because strtoll would skip leading blanks and stop quietly at the first other
  // character.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // On overflow strtoll returns a clamped value and reports it through errno alone, so a stale
  // error must be cleared first.
  errno = 0;
  char* end = nullptr;
  const std::string text(s);
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE) return std::nullopt;
  return v;
}

// Java's floating-point syntax, as far as a general reader goes; "Infinity" and "NaN" in
// full, an optional trailing type letter.
std::optional<double> parseDouble(std::string_view s) {
  std::string text(s);
  if (!text.empty() && (text.back() == 'd' || text.back() == 'D' || text.back() == 'f' || text.back() == 'F')) {
    if (text.find_first_of("xX") == std::string::npos) text.pop_back();
  }
  if (text.empty()) return std::nullopt;
  const std::string_view body = text[0] == '+' || text[0] == '-' ? std::string_view(text).substr(1) : std::string_view(text);
  if (body == "Infinity") return text[0] == '-' ? -INFINITY : INFINITY;
  if (body == "NaN") return NAN;
  // Keeps out other words strtod accepts, such as "inf" or "nan" in any case.
  for (char c : body) {
    const bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-' || c == 'x' ||
                    c == 'X' || c == 'p' || c == 'P' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!ok) return std::nullopt;
  }
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text must be used up: "1.2.3" passes the character check, but strtod stops after
  // "1.2".
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;
}

DurationError rejected(std::string_view text) { return DurationError{"format error " + std::string(text)}; }

}  // namespace

std::string Duration::kindName(Kind kind) {
  switch (kind) {
    case Kind::Finite: return "Finite";
    case Kind::PositiveInfinite: return "PositiveInfinite";
    case Kind::NegativeInfinite: return "NegativeInfinite";
    case Kind::Undefined: break;
  }
  return "Undefined";
}

std::string Duration::unitText() const {
  switch (kind_) {
    case Kind::PositiveInfinite: return "Duration.Inf";
    case Kind::NegativeInfinite: return "Duration.MinusInf";
    case Kind::Undefined: return "Duration.Undefined";
    case Kind::Finite: break;
  }
  const std::int64_t n = nanos_.count();
  if (n == 0) return "0 days";
  for (const Unit& u : kUnits) {
    if (n % u.nanos == 0) {
      const std::int64_t count = n / u.nanos;
      // Minus one is singular too: "-1 day", but "0 days" and "-2 days".
      return std::to_string(count) + " " + std::string(count == 1 || count == -1 ? u.singular : u.plural);
    }
  }
  return std::to_string(n) + " nanoseconds";
}

std::expected<Duration, DurationError> parseDuration(std::string_view text) {
  // Text made only of zeros needs no unit, so "0" and "000" are a zero duration while "5" is
  // rejected below. The test sees the raw text, before any whitespace is stripped.
  if (!text.empty() && text.find_first_not_of('0') == std::string_view::npos) return Duration::finite({});
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Whitespace is dropped everywhere, also between digits: "1 0 s" reads as 10 seconds.
    if (std::size_t n = whitespaceLength(text.substr(i))) {
      i += n;
    } else {
      s += text[i++];
    }
  }
  // These names must be tried before the split below, which would take their letters for a unit.
  if (s == "Inf" || s == "PlusInf" || s == "+Inf" || s == "Duration.Inf") return Duration::inf();
  if (s == "MinusInf" || s == "-Inf" || s == "Duration.MinusInf") return Duration::minusInf();
  if (s == "Duration.Undefined") return Duration::undefined();
  std::size_t unitStart = s.size();
  // Walks back over the trailing letters: for "1.5hours" it stops at 3, leaving "1.5" as the
  // number and "hours" as the unit.
  for (std::size_t len = 0; isLetterAt(s, unitStart, len);) unitStart -= len;
  const auto unit = unitNanos(std::string_view(s).substr(unitStart));
  if (!unit) return std::unexpected(rejected(text));
  const std::string_view number = std::string_view(s).substr(0, unitStart);
  // Whole numbers stay in integer arithmetic, since a double cannot hold each large count:
  // 9007199254740993 ns would lose its last nanosecond.
  if (auto whole = parseLong(number)) {
    std::int64_t product = 0;
    // The smallest 64-bit value is refused as well, so a finite result can be negated without
    // overflow. For example, 106751 days fit and 106752 days do not.
    if (__builtin_mul_overflow(*whole, *unit, &product) || product == std::numeric_limits<std::int64_t>::min()) {
      return std::unexpected(rejected(text));
    }
    return Duration::finite(std::chrono::nanoseconds(product));
  }
  const auto real = parseDouble(number);
  if (!real) return std::unexpected(rejected(text));
  const double nanos = static_cast<double>(*unit) * *real;
  if (std::isnan(nanos)) return Duration::undefined();
  // A number too large for a double becomes infinite, as in "1e999 s", whereas "1e10 days" is
  // still a finite double and is rejected by the range check below.
  if (std::isinf(nanos)) return nanos > 0 ? Duration::inf() : Duration::minusInf();
  // Rounds to the nearest nanosecond with halves going up: 1.5 ns becomes 2 and -1.5 ns becomes
  // -1.
  const double rounded = floorOf(nanos + 0.5);
  // As a double this literal is 2^63, one more than the largest 64-bit integer, so equality must
  // be refused too; the conversion below would be undefined for it.
  if (rounded >= 9.223372036854775807e18 || rounded <= -9.223372036854775807e18) {
    return std::unexpected(rejected(text));
  }
  const auto value = static_cast<std::int64_t>(rounded);
  if (value == std::numeric_limits<std::int64_t>::min() || (value > 0 && value > kMax)) return std::unexpected(rejected(text));
  return Duration::finite(std::chrono::nanoseconds(value));
}

}  // namespace pelorand::cache
