/*
 * Checks the conversions between the accepting and refusing halves of the policies, their texts
 * and their hashes. One table lists all twelve values with the result expected in each direction;
 * a second test looks at what twins share and where they differ.
 */
#include "pelorand/cache/base/cache_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelorand::cache {
namespace {

using P = CachePolicy;

TEST(CachePolicyTest, Conversions) {
  struct Row {
    CachePolicy policy;
    const char* text;
    bool mixed;
    CachePolicy accept;
    CachePolicy reject;
  };
  // The accept column repeats the policy itself for the first eight rows, and the reject column
  // does so for the last four, as each is already in the wanted half.
  const Row rows[] = {
      {P::LocalOnly, "LocalOnly", true, P::LocalOnly, P::NoChanging::LocalOnly},
      {P::LocalOnlyIfValid, "LocalOnlyIfValid", true, P::LocalOnlyIfValid, P::NoChanging::LocalOnly},
      {P::LocalUpdateChanging, "LocalUpdateChanging", true, P::LocalUpdateChanging, P::NoChanging::LocalOnly},
      {P::LocalUpdate, "LocalUpdate", true, P::LocalUpdate, P::NoChanging::LocalUpdate},
      {P::UpdateChanging, "UpdateChanging", true, P::UpdateChanging, P::NoChanging::FetchMissing},
      {P::Update, "Update", true, P::Update, P::NoChanging::FetchMissing},
      {P::FetchMissing, "FetchMissing", true, P::FetchMissing, P::NoChanging::FetchMissing},
      {P::ForceDownload, "ForceDownload", true, P::ForceDownload, P::NoChanging::ForceDownload},
      {P::NoChanging::LocalOnly, "NoChanging.LocalOnly", false, P::LocalOnly, P::NoChanging::LocalOnly},
      {P::NoChanging::LocalUpdate, "NoChanging.LocalUpdate", false, P::LocalUpdate, P::NoChanging::LocalUpdate},
      {P::NoChanging::FetchMissing, "NoChanging.FetchMissing", false, P::FetchMissing, P::NoChanging::FetchMissing},
      {P::NoChanging::ForceDownload, "NoChanging.ForceDownload", false, P::ForceDownload, P::NoChanging::ForceDownload},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.policy.toString(), r.text);
    EXPECT_EQ(r.policy.acceptsChangingArtifacts(), r.mixed) << r.text;
    EXPECT_EQ(r.policy.acceptChanging(), r.accept) << r.text;
    EXPECT_EQ(r.policy.rejectChanging(), r.reject) << r.text;
    // Rejecting twice must equal rejecting once.
    EXPECT_EQ(r.policy.rejectChanging().rejectChanging(), r.policy.rejectChanging());
    EXPECT_EQ(r.policy.productArity(), 0);
    EXPECT_THROW((void)r.policy.productElement(0), std::out_of_range);
  }
  // A round trip does not always come back.
  EXPECT_EQ(P::LocalOnlyIfValid.rejectChanging().acceptChanging(), P::LocalOnly);
  // UpdateChanging goes to NoChanging::FetchMissing and from there to FetchMissing, as several
  // accepting values share one refusing value.
  EXPECT_EQ(P::UpdateChanging.rejectChanging().acceptChanging(), P::FetchMissing);
}

TEST(CachePolicyTest, TwinsShareHashAndPrefixButDiffer) {
  EXPECT_NE(P::NoChanging::FetchMissing, P::FetchMissing);
  EXPECT_EQ(P::NoChanging::FetchMissing.hashCode(), P::FetchMissing.hashCode());
  // Ties the hash to the bare name, so renaming a policy or hashing its Id instead would show up
  // here.
  EXPECT_EQ(P::FetchMissing.hashCode(), util::hashing::ofString("FetchMissing"));
  EXPECT_EQ(P::NoChanging::FetchMissing.productPrefix(), "FetchMissing");
  // The full text keeps the "NoChanging." prefix that the hash and the product prefix drop.
  EXPECT_NE(P::NoChanging::FetchMissing.toString(), P::FetchMissing.toString());
}

}  // namespace
}  // namespace pelorand::cache
