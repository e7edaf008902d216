// The timestamped form of a SNAPSHOT version: an optional prefix ending with "-", eight
// digits of date, ".", six digits of time of day, "-" and a build number (as in
// 1.0-20240102.030405-7). Matched over the whole text; the prefix is the longest one that
// lets the rest match.
#pragma once

#include <optional>
#include <string_view>

namespace pelorand::maven {

struct SnapshotTimestamp {
  struct Match {
    // The prefix with its final "-"; none when the text starts with the date.
    std::optional<std::string_view> prefix;
  };
  // The match of the whole text, none when it does not have the form.
  static std::optional<Match> match(std::string_view text);
};

}  // namespace pelorand::maven
