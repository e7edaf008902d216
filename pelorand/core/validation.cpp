#include "pelorand/core/validation.h"

#include <cstdio>
#include <optional>

#include "pelorand/core/errors.h"

namespace pelorand::core {
namespace {

// Length in bytes of the control character at i (C0, DEL, or C1 written in UTF-8), 0 if none.
std::size_t controlAt(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7f) return 1;
  if (c == 0xc2 && i + 1 < s.size()) {
    auto d = static_cast<unsigned char>(s[i + 1]);
    if (d >= 0x80 && d <= 0x9f) return 2;
  }
  return 0;
}

std::string escapeCode(unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", code);
  return buf;
}

// The value with every control character written as \uXXXX, so a message never carries one.
std::string printable(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = controlAt(s, i);
    if (n == 0) {
      out += s[i++];
    } else if (n == 1) {
      out += escapeCode(static_cast<unsigned char>(s[i]));
      i += 1;
    } else {
      out += escapeCode(static_cast<unsigned char>(s[i + 1]));
      i += 2;
    }
  }
  return out;
}

// Blanks and line breaks around a value, which readers of XML metadata may still carry
// when they validate (they trim afterwards); harmless at the ends of a value.
bool trimmable(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first control character that would stay in the value once blanks and line breaks are
// trimmed from its ends, written as \uXXXX.
[[nodiscard]] std::optional<std::string> firstControl(std::string_view s, std::size_t begin, std::size_t end) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i < begin || i >= end) continue;
    std::size_t n = controlAt(s, i);
    if (n == 1) return escapeCode(static_cast<unsigned char>(s[i]));
    if (n == 2) return escapeCode(static_cast<unsigned char>(s[i + 1]));
  }
  return std::nullopt;
}

std::string errorText(std::string_view label, std::string_view value, std::string_view what) {
  std::string out(label);
  out += ' ';
  out += printable(value);
  out += " contains invalid '";
  out += what;
  out += '\'';
  return out;
}

// The error text for an invalid value, nothing for a valid one.
[[nodiscard]] std::optional<std::string> problem(std::string_view value, std::string_view label) {
  for (char c : {'/', '\\'}) {
    if (value.find(c) != std::string_view::npos) return errorText(label, value, std::string_view(&c, 1));
  }
  std::size_t begin = 0, end = value.size();
  while (begin < end && trimmable(value[begin])) ++begin;
  while (end > begin && trimmable(value[end - 1])) --end;
  if (auto control = firstControl(value, begin, end)) return errorText(label, value, *control);
  std::string_view core = value.substr(begin, end - begin);
  if (core == "." || core == "..") return errorText(label, value, core);
  return std::nullopt;
}

}  // namespace

std::size_t Validation::controlAt(std::string_view s, std::size_t i) { return core::controlAt(s, i); }
std::string Validation::escapeCode(unsigned code) { return core::escapeCode(code); }
std::string Validation::printable(std::string_view s) { return core::printable(s); }

std::expected<std::string, std::string> Validation::validateCoordinate(std::string_view value,
                                                                       std::string_view label) {
  if (auto error = problem(value, label)) return std::unexpected(std::move(*error));
  return std::string(value);
}

void Validation::assertValid(std::string_view value, std::string_view label) {
  if (auto error = problem(value, label)) throw InvalidCoordinate(*error);
}

}  // namespace pelorand::core
