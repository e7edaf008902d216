/*
 * Turns a comma-separated text into a list of cache policies, collecting an error for each bad
 * piece instead of stopping at the first. `cachePolicies0` cuts the text, expands "default",
 * "pure" and "no-changing" from the given defaults, and looks up other pieces with `cachePolicy`.
 * Policies keep the order of the text, and one bad piece makes the whole result a failure.
 */
#include "pelorand/parse/cache_policy_parser.h"

#include <algorithm>
#include <utility>

namespace pelorand::parse {

using cache::CachePolicy;

CachePolicyParser::Policies CachePolicyParser::standardDefaults() {
  return {CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing};
}

std::expected<CachePolicy, std::string> CachePolicyParser::cachePolicy(std::string_view word) {
  static const std::pair<std::string_view, CachePolicy> table[] = {
      {"offline", CachePolicy::LocalOnly},
      {"local", CachePolicy::LocalOnlyIfValid},
      {"update-local-changing", CachePolicy::LocalUpdateChanging},
      {"update-local", CachePolicy::LocalUpdate},
      {"update-changing", CachePolicy::UpdateChanging},
      {"update", CachePolicy::Update},
      {"missing", CachePolicy::FetchMissing},
      {"force", CachePolicy::ForceDownload},
      {"offline-no-changing", CachePolicy::NoChanging::LocalOnly},
      {"update-local-no-changing", CachePolicy::NoChanging::LocalUpdate},
      {"missing-no-changing", CachePolicy::NoChanging::FetchMissing},
      {"force-no-changing", CachePolicy::NoChanging::ForceDownload},
  };
  for (const auto& [name, policy] : table) {
    if (name == word) return policy;
  }
  return std::unexpected("Unrecognized cache policy: " + std::string(word));
}

CachePolicyParser::Result CachePolicyParser::cachePolicies0(std::string_view text, const std::optional<Policies>& defaults) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = text.find(',', pos);
    pieces.push_back(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  // Trailing empty pieces are dropped if the text has a comma: "offline,," gives one piece and ","
  // gives none, which is a success with an empty list. A text without a comma keeps its single
  // piece, so "" is reported as an unrecognized policy, as is the leading gap of ",offline".
  while (!pieces.empty() && pieces.back().empty() && (pieces.size() > 1 || text.find(',') != std::string_view::npos)) {
    pieces.pop_back();
  }
  // Without defaults, "default" and "pure" are accepted but add nothing.
  const Policies base = defaults.value_or(Policies{});
  Policies policies;
  std::vector<std::string> errors;
  for (std::string_view piece : pieces) {
    if (piece == "default") {
      policies.insert(policies.end(), base.begin(), base.end());
    } else if (piece == "pure" || piece == "no-changing") {
      Policies rejected;
      for (CachePolicy p : base) {
        const CachePolicy r = p.rejectChanging();
        // Different policies can become equal once changing ones are rejected, so duplicates are
        // removed, but only within this expansion. Repeats written in the text, as in
        // "missing,missing", stay.
        if (std::find(rejected.begin(), rejected.end(), r) == rejected.end()) rejected.push_back(r);
      }
      policies.insert(policies.end(), rejected.begin(), rejected.end());
    } else if (auto one = cachePolicy(piece)) {
      policies.push_back(*one);
    } else {
      errors.push_back(std::move(one.error()));
    }
  }
  if (errors.empty()) return Result::success(std::move(policies));
  // A failure takes its first error apart from the rest, so it cannot be empty; the others follow
  // in text order.
  std::string first = std::move(errors.front());
  errors.erase(errors.begin());
  return Result::failures(std::move(first), std::move(errors));
}

}  // namespace pelorand::parse
