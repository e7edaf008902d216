/*
 * Pins the two compiled-in constants to exact values and requires that the table holds nothing
 * else.
 */
#include "vorn/constants/build_info.h"

#include <gtest/gtest.h>

namespace vorn::constants {
namespace {

TEST(BuildInfo, CompiledInValues) {
  EXPECT_EQ(BuildInfo::vornVersion(), "1.0.0-38-9bceb6");
  EXPECT_EQ(BuildInfo::vornBinPlatform(), "1");
  EXPECT_EQ(BuildInfo::buildInfoProperties().size(), 2u);
}

}  // namespace
}  // namespace vorn::constants
