#include "vorn/launcher/escaping.h"

#include "pelorand/util/text/utf8.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace vorn::launcher {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8 to code points; surrogates written as three bytes (as unliteralize does for
// a lone one) come back as themselves, any other malformed byte as U+FFFD.
std::vector<char32_t> decodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t n = pelorand::util::utf8::decode(s, i, cp, true);
    out.push_back(n == 0 ? kReplacement : cp);
    // A step of one byte after a failed decode keeps the loop moving and lets decoding resume at
    // the next byte.
    i += n == 0 ? 1 : n;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) { pelorand::util::utf8::append(out, cp); }

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  for (char32_t cp : decodeUtf8(s)) {
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string fromUtf16(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t u = s[i];
    // The bound is tested before the next unit is read, so a high surrogate at the very end is
    // encoded alone.
    if (isHigh(u) && i + 1 < s.size() && isLow(s[i + 1])) {
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

int hexDigit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads four code units as a hexadecimal number with an optional sign.
[[nodiscard]] std::optional<long> parseHex4(std::u16string_view digits) {
  std::size_t i = 0;
  bool negative = false;
  // The first unit is read without a length check, so `digits` must not be empty; unliteralize
  // passes exactly four units. A sign takes up one of them, so "+041" is 0x41.
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    i = 1;
  }
  long value = 0;
  for (; i < digits.size(); ++i) {
    int d = hexDigit(digits[i]);
    if (d < 0) return std::nullopt;
    value = value * 16 + d;
  }
  if (digits.size() == 1 && (digits[0] == '+' || digits[0] == '-')) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

void Escaping::escapeChar(char16_t unit, std::string& buffer, bool unicode) {
  switch (unit) {
    case u'"': buffer += "\\\""; return;
    case u'\\': buffer += "\\\\"; return;
    case u'\b': buffer += "\\b"; return;
    case u'\f': buffer += "\\f"; return;
    case u'\n': buffer += "\\n"; return;
    case u'\r': buffer += "\\r"; return;
    case u'\t': buffer += "\\t"; return;
    default: break;
  }
  if (unit < 0x20 || (unicode && unit >= 0x7F)) {
    // The unit has at most four hex digits, so the escape takes six characters and the terminator
    // a seventh.
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(unit));
    buffer += hex;
    return;
  }
  appendUtf8(buffer, unit);
}

std::string Escaping::literalize(std::string_view text, bool unicode) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char32_t cp : decodeUtf8(text)) {
    if (cp >= 0x10000) {
      // Outside unicode mode the character must stay whole: passing its halves through escapeChar
      // would write two three-byte sequences instead of one of four bytes.
      if (unicode) {
        escapeChar(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)), out, unicode);
        escapeChar(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)), out, unicode);
      } else {
        appendUtf8(out, cp);
      }
    } else {
      escapeChar(static_cast<char16_t>(cp), out, unicode);
    }
  }
  out += '"';
  return out;
}

std::expected<std::string, std::string> Escaping::unliteralize(std::string_view quoted) {
  const std::u16string s = toUtf16(quoted);
  // The length test stops a single quote mark from counting as both the opening and the closing
  // one.
  if (s.size() < 2 || s.front() != u'"' || s.back() != u'"') {
    return std::unexpected("Invalid input: not a properly quoted literalized string");
  }
  const std::size_t end = s.size() - 1;
  std::u16string out;
  for (std::size_t i = 1; i < end; ++i) {
    char16_t c = s[i];
    if (c != u'\\') {
      out += c;
      continue;
    }
    if (i + 1 >= end) return std::unexpected("Invalid escape at end of string");
    char16_t e = s[++i];
    switch (e) {
      case u'"': out += u'"'; break;
      case u'\\': out += u'\\'; break;
      case u'b': out += u'\b'; break;
      case u'f': out += u'\f'; break;
      case u'n': out += u'\n'; break;
      case u'r': out += u'\r'; break;
      case u't': out += u'\t'; break;
      case u'u': {
        if (end - (i + 1) < 4) return std::unexpected("Incomplete unicode escape");
        std::u16string_view digits(s.data() + i + 1, 4);
        auto value = parseHex4(digits);
        if (!value) return std::unexpected("Invalid unicode escape: \\u" + fromUtf16(digits));
        // Going through unsigned long makes a negative value wrap: "-001" is -1, whose low 16 bits
        // are 0xFFFF.
        out += static_cast<char16_t>(static_cast<unsigned long>(*value) & 0xFFFF);
        i += 4;
        break;
      }
      default:
        return std::unexpected("Unknown escape sequence: \\" + fromUtf16(std::u16string_view(&e, 1)));
    }
  }
  return fromUtf16(out);
}

}  // namespace vorn::launcher
