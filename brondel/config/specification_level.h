// The standing of a configuration key: a tag the catalogue sets and nothing here reads.
#pragma once

#include <string_view>

namespace brondel::config {

enum class SpecificationLevel { MUST, SHOULD, IMPLEMENTATION, RESTRICTED, EXPERIMENTAL };

// The value's name exactly ("MUST", "SHOULD", ...).
constexpr std::string_view toString(SpecificationLevel level) noexcept {
  switch (level) {
    case SpecificationLevel::MUST: return "MUST";
    case SpecificationLevel::SHOULD: return "SHOULD";
    case SpecificationLevel::IMPLEMENTATION: return "IMPLEMENTATION";
    case SpecificationLevel::RESTRICTED: return "RESTRICTED";
    case SpecificationLevel::EXPERIMENTAL: return "EXPERIMENTAL";
  }
  return "";
}

}  // namespace brondel::config
