// Reading cache-policy lists such as "offline,missing" (the mode setting): one word per
// policy, and "default", "pure" or "no-changing" for a given default list. Every bad piece
// is reported; nothing is thrown.
//
//   auto v = CachePolicyParser::cachePolicies("default,force");
//   // success: LocalUpdateChanging, FetchMissing, ForceDownload
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/cache/base/cache_policy.h"
#include "pelorand/util/validation/validation_nel.h"

namespace pelorand::parse {

class CachePolicyParser {
 public:
  using Policies = std::vector<cache::CachePolicy>;
  using Result = util::ValidationNel<std::string, Policies>;

  // The standard default list of the cache settings.
  static Policies standardDefaults();

  // One policy word, compared exactly; else "Unrecognized cache policy: " + word.
  [[nodiscard]] static std::expected<cache::CachePolicy, std::string> cachePolicy(std::string_view word);
  [[nodiscard]] static Result cachePolicies0(std::string_view text, const std::optional<Policies>& defaults);
  [[nodiscard]] static Result cachePolicies(std::string_view text) { return cachePolicies0(text, standardDefaults()); }
  [[nodiscard]] static Result cachePolicies(std::string_view text, const Policies& defaults) {
    return cachePolicies0(text, defaults);
  }
};

}  // namespace pelorand::parse
