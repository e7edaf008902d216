/*
 * Checks the policy words one by one and then whole lists, each list with its own defaults. A list
 * case expects either policies or errors, and the loop at the end compares only the side that
 * applies.
 */
#include "pelorand/parse/cache_policy_parser.h"

#include <gtest/gtest.h>

namespace pelorand::parse {
namespace {

using cache::CachePolicy;
using P = CachePolicyParser::Policies;
using Errors = std::vector<std::string>;

// Repeats the parser's word table, so a word added or remapped there has to be changed here too.
TEST(CachePolicyParserTest, Words) {
  const std::pair<const char*, CachePolicy> words[] = {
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
  for (const auto& [word, policy] : words) EXPECT_EQ(CachePolicyParser::cachePolicy(word), policy) << word;
  // Words are matched with their case, and the error quotes the word as given.
  EXPECT_EQ(CachePolicyParser::cachePolicy("Offline").error(), "Unrecognized cache policy: Offline");
}

TEST(CachePolicyParserTest, Lists) {
  struct Case {
    std::string text;
    // No value in `defaults` means that no default list is passed; no value in `policies` means
    // that the parse must fail with exactly `errors`.
    std::optional<P> defaults;
    std::optional<P> policies;
    Errors errors;
  };
  const P standard = CachePolicyParser::standardDefaults();
  // Spaces are not trimmed, so the piece after "offline," is " missing" and its error shows two
  // spaces. In "a,offline,,b" the valid word is lost: the result is three errors, for "a", the
  // empty piece and "b", in that order.
  const Case cases[] = {
      {"offline,missing", standard, P{CachePolicy::LocalOnly, CachePolicy::FetchMissing}, {}},
      {"offline, missing", standard, std::nullopt, {"Unrecognized cache policy:  missing"}},
      {"default,force", standard, P{CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing, CachePolicy::ForceDownload}, {}},
      {"pure", standard, P{CachePolicy::NoChanging::LocalOnly, CachePolicy::NoChanging::FetchMissing}, {}},
      {"no-changing", standard, P{CachePolicy::NoChanging::LocalOnly, CachePolicy::NoChanging::FetchMissing}, {}},
      {"pure", std::nullopt, P{}, {}},
      {"default", std::nullopt, P{}, {}},
      {"missing,missing", standard, P{CachePolicy::FetchMissing, CachePolicy::FetchMissing}, {}},
      {"offline,", standard, P{CachePolicy::LocalOnly}, {}},
      {"offline,,", standard, P{CachePolicy::LocalOnly}, {}},
      {",offline", standard, std::nullopt, {"Unrecognized cache policy: "}},
      {",", standard, P{}, {}},
      {",,,", standard, P{}, {}},
      {"", standard, std::nullopt, {"Unrecognized cache policy: "}},
      {"a,b", standard, std::nullopt, {"Unrecognized cache policy: a", "Unrecognized cache policy: b"}},
      {"a,offline,,b", standard, std::nullopt,
       {"Unrecognized cache policy: a", "Unrecognized cache policy: ", "Unrecognized cache policy: b"}},
  };
  for (const auto& c : cases) {
    // Called directly because the `cachePolicies` overloads pass a default list in either form, so
    // they cannot express the cases without one.
    auto got = CachePolicyParser::cachePolicies0(c.text, c.defaults);
    if (c.policies) {
      ASSERT_TRUE(got.isSuccess()) << c.text;
      EXPECT_EQ(*got.either(), *c.policies) << c.text;
    } else {
      ASSERT_FALSE(got.isSuccess()) << c.text;
      EXPECT_EQ(got.either().error().toVector(), c.errors) << c.text;
    }
  }
}

}  // namespace
}  // namespace pelorand::parse
