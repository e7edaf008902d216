#include "pelorand/maven/snapshot_timestamp.h"

#include <cstddef>

namespace pelorand::maven {
namespace {

bool digits(std::string_view text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "dddddddd.dddddd-d+" over the whole of `tail`.
bool isTimestamp(std::string_view tail) {
  if (tail.size() < 17) return false;
  if (!digits(tail, 0, 8) || tail[8] != '.' || !digits(tail, 9, 6) || tail[15] != '-') return false;
  return digits(tail, 16, tail.size() - 16);
}

}  // namespace

std::optional<SnapshotTimestamp::Match> SnapshotTimestamp::match(std::string_view text) {
  // The tail has a fixed shape, so only the cut after one of the "-" can work; the last
  // such cut gives the longest prefix.
  for (std::size_t cut = text.size(); cut > 0; --cut) {
    if (text[cut - 1] == '-' && isTimestamp(text.substr(cut))) return Match{text.substr(0, cut)};
  }
  if (isTimestamp(text)) return Match{std::nullopt};
  return std::nullopt;
}

}  // namespace pelorand::maven
