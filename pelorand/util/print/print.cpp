/*
 * Holds two shared colour sets and decides whether a selected version fits a constraint. A bounded
 * interval settles that question alone; only an unbounded one falls back to comparing the leading
 * parts of the preferred and selected texts.
 */
#include "pelorand/util/print/print.h"

#include <utility>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::util::Print {

Colors::Colors(std::string red, std::string yellow, std::string reset)
    : red_(std::move(red)), yellow_(std::move(yellow)), reset_(std::move(reset)) {}

const Colors& Colors::ansi() {
  static const os::NeverDestroyed<Colors> colors("\x1b[31m", "\x1b[33m", "\x1b[0m");
  return *colors;
}

const Colors& Colors::plain() {
  static const os::NeverDestroyed<Colors> colors("", "", "");
  return *colors;
}

std::string Colors::toString() const {
  return "Colors(" + red_ + ", " + yellow_ + ", " + reset_ + ")";
}

std::vector<std::string_view> leadingParts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t dot = text.find('.', from);
    // Without a further dot the count is npos, which takes the rest. The parts are views, so they
    // are valid only as long as the caller's text.
    parts.push_back(text.substr(from, dot == std::string_view::npos ? dot : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  // The empty text keeps its one empty part; trailing empty parts of anything else go.
  if (!text.empty()) {
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
  }
  // Cutting comes after trimming: "1..2" keeps its empty second part, which the reverse order
  // would drop.
  if (parts.size() > 2) parts.resize(2);
  return parts;
}

}  // namespace pelorand::util::Print

namespace pelorand::util::Print {

bool compatibleVersions(const version::VersionConstraint& wanted, const version::Version& selected) {
  const auto& interval = wanted.interval();
  if (!(interval == version::VersionInterval::unbounded())) return interval.contains(selected);
  const auto& preferred = wanted.preferred();
  if (!preferred.has_value()) return false;
  // Parts are compared as text and by count, so "1.02" differs from "1.2" and "1" from "1.0".
  return leadingParts(preferred->repr()) == leadingParts(selected.repr());
}

}  // namespace pelorand::util::Print
