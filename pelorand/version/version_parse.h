// `VersionParse`: the parsers of the version language. None of them throws: four return
// none for a text they do not accept; the constraint parser accepts every text.
#pragma once

#include <optional>
#include <string_view>

#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"
#include "pelorand/version/version_interval.h"

namespace pelorand::version {

class VersionParse {
 public:
  // A plain version: trimmed of characters up to U+0020, non-empty, and made only of
  // letters, decimal digits, '.', '-', '_' and '+'.
  [[nodiscard]] static std::optional<Version> version(std::string_view text);

  // One range such as "[1.0,2.0)", "(,1.0]" or "[1.0]"; the text itself is not trimmed.
  [[nodiscard]] static std::optional<VersionInterval> versionInterval(std::string_view text);

  // A list of ranges with balanced brackets; only the last range counts.
  [[nodiscard]] static std::optional<VersionInterval> multiVersionInterval(std::string_view text);

  // An Ivy sub-revision selector: "1.2.+" and "1.2+" give [1.2,1.2.max], "1.2-+" gives
  // [1.2,1.2-max].
  [[nodiscard]] static std::optional<VersionInterval> ivyLatestSubRevisionInterval(std::string_view text);

  // Always an eager constraint whose text is `text` unchanged: the empty constraint, a
  // latest kind, an Ivy selector, a range, or else a preferred version of the whole text.
  static VersionConstraint eagerVersionConstraint(std::string_view text);
  static VersionConstraint versionConstraint(std::string_view text) {
    return eagerVersionConstraint(text);
  }
};

}  // namespace pelorand::version
