/*
 * Translates between the texts "latest.integration", "latest.release" and "latest.stable" and
 * their constants; asString() puts the prefix back that apply() requires.
 */
#include "pelorand/version/latest.h"

#include <functional>

namespace pelorand::version {

// The match is exact and case-sensitive: "Latest.release" or "latest.release " with a trailing
// blank gives nullopt.
std::optional<Latest> Latest::apply(std::string_view text) {
  if (text == "latest.integration") return Integration;
  if (text == "latest.release") return Release;
  if (text == "latest.stable") return Stable;
  return std::nullopt;
}

std::string_view Latest::name() const {
  switch (kind_) {
    case Kind::Stable: return "stable";
    case Kind::Release: return "release";
    case Kind::Integration: return "integration";
  }
  return "";
}

std::string Latest::asString() const { return "latest." + std::string(name()); }

std::string Latest::toString() const {
  switch (kind_) {
    case Kind::Stable: return "Stable";
    case Kind::Release: return "Release";
    case Kind::Integration: return "Integration";
  }
  return "";
}

std::size_t Latest::hash() const { return util::record::hash(*this); }
}  // namespace pelorand::version
