#include "pelorand/cache/loggers/refresh_display.h"

#include "pelorand/core/artifact.h"
#include "pelorand/util/text/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace pelorand::cache::loggers {
namespace {

// Length in bytes of the UTF-8 sequence that starts with `lead`; 1 for a stray byte.
std::size_t sequenceLength(unsigned char lead) {
  const std::size_t n = util::utf8::sequenceLength(lead);
  return n == 0 ? 1 : n;
}

bool wellFormed(std::string_view text, std::size_t at, std::size_t n) {
  if (at + n > text.size()) return false;
  for (std::size_t i = 1; i < n; ++i) {
    if (!util::utf8::isContinuation(static_cast<unsigned char>(text[at + i]))) return false;
  }
  return true;
}

// Steps through code points: each gives its byte length and its UTF-16 length.
template <class F>
void eachCodePoint(std::string_view text, F f) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t n = sequenceLength(static_cast<unsigned char>(text[at]));
    if (!wellFormed(text, at, n)) n = 1;
    if (!f(at, n, n == 4 ? 2 : 1)) return;
    at += n;
  }
}

std::int64_t utf16Length(std::string_view text) {
  std::int64_t units = 0;
  eachCodePoint(text, [&](std::size_t, std::size_t, int u) {
    units += u;
    return true;
  });
  return units;
}

// The longest prefix of at most `units` UTF-16 units that ends between code points.
std::string_view prefixUnits(std::string_view text, std::int64_t units) {
  std::size_t bytes = 0;
  std::int64_t taken = 0;
  eachCodePoint(text, [&](std::size_t at, std::size_t n, int u) {
    if (taken + u > units) return false;
    taken += u;
    bytes = at + n;
    return true;
  });
  return text.substr(0, bytes);
}

}  // namespace

std::string RefreshDisplay::truncated(std::string_view text, std::int32_t width, bool windows) {
  // No more bytes than the width: no more UTF-16 units either.
  if (static_cast<std::int64_t>(text.size()) <= width || utf16Length(text) <= width) return std::string(text);
  const std::int64_t keep = std::max<std::int64_t>(0, static_cast<std::int64_t>(width) - (windows ? 4 : 1));
  std::string out(prefixUnits(text, keep));
  out += windows ? "..." : "\u2026";
  return out;
}

std::string RefreshDisplay::shownUrl(std::string_view url) {
  const bool plain = url.find('@') == std::string_view::npos &&
                     std::none_of(url.begin(), url.end(), [](char ch) {
                       const auto c = static_cast<unsigned char>(ch);
                       return c < 0x20 || c == 0x7F || c == 0xC2;
                     });
  if (plain) return std::string(url);
  std::string masked = core::Artifact::maskUserInfo(url);
  std::string out;
  out.reserve(masked.size());
  for (std::size_t i = 0; i < masked.size(); ++i) {
    const auto c = static_cast<unsigned char>(masked[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '?';
    } else if (c == 0xC2 && i + 1 < masked.size() && static_cast<unsigned char>(masked[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(masked[i + 1]) <= 0x9F) {
      out += '?';  // a C1 control, which terminals also obey
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string formatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  const bool negative = std::signbit(value) && value != 0.0;
  char buf[64];
  auto [end, error] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  if (error != std::errc()) return "NaN";
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // digits d1 d2 ... stand for 0.d1d2... x 10^(exponent + 1): integer digits come first.
  const int intDigits = exponent + 1;
  const int keep = intDigits + decimals;  // digits kept from the start of `digits`
  std::string kept;                        // the kept digits, padded, aligned at 10^(-decimals)
  if (keep <= 0) {
    const bool up = keep == 0 && digits[0] >= '5';
    kept = up ? "1" : "0";
  } else {
    if (static_cast<int>(digits.size()) < keep) digits.append(static_cast<std::size_t>(keep) - digits.size(), '0');
    kept = digits.substr(0, static_cast<std::size_t>(keep));
    const bool up = static_cast<int>(digits.size()) > keep && digits[static_cast<std::size_t>(keep)] >= '5';
    if (up) {
      int i = keep - 1;
      while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
      if (i >= 0) {
        ++kept[static_cast<std::size_t>(i)];
      } else {
        kept.insert(kept.begin(), '1');
      }
    }
  }
  if (static_cast<int>(kept.size()) < decimals + 1) kept.insert(0, static_cast<std::size_t>(decimals + 1) - kept.size(), '0');
  std::string out = negative ? "-" : "";
  out += kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
  if (decimals > 0) {
    out += '.';
    out += kept.substr(kept.size() - static_cast<std::size_t>(decimals));
  }
  return out;
}

std::string padLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace pelorand::cache::loggers
