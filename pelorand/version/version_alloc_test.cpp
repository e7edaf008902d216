// Comparing versions runs inside sorts of whole listings, so once both versions have
// their items a comparison must not allocate. This binary replaces the global allocation
// functions to count, which is why it is kept apart from the other tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"
#include "pelorand/version/version_interval.h"
#include "pelorand/version/version_parse.h"
#include "testing/counting_allocator.h"

namespace {
long allocations() { return testing_support::allocationCount(); }
}  // namespace

namespace pelorand::version {
namespace {

TEST(VersionAllocations, ComparingParsedVersionsAllocatesNothing) {
  const std::vector<std::string> texts = {
      "1.0", "1.0.0", "1.0-RC1", "1.0-rc-1", "2.13.0-M3", "1.0-SNAPSHOT", "1.0+build.7",
      "1.0-foo", "1.0-FOO", "1.0-caf\u00E9", "1.0-CAF\u00C9", "\u0661.\u0662", "1.x", "1.min",
      "12345678901234567890", "1.0000000000001", "", "1-rc-ga", "1-rc-0", "1.0~beta",
  };
  std::vector<Version> versions(texts.begin(), texts.end());
  for (const Version& v : versions) (void)v.items();  // tokenize up front
  VersionInterval range = *VersionParse::versionInterval("[1.0,2.0)");
  VersionConstraint a("[1.0,2.0)");
  VersionConstraint b("1.5");
  (void)a.compare(b);

  long probe = allocations();
  auto* counted = new std::vector<int>(10);
  ASSERT_GT(allocations(), probe) << "the counting allocator is not in use";
  delete counted;

  long before = allocations();
  int sum = 0;
  for (const Version& x : versions) {
    for (const Version& y : versions) {
      sum += x.compare(y);
      sum += range.contains(x) ? 1 : 0;
    }
    sum += static_cast<int>(x.hashCode() & 1);
    sum += x.isEmpty() ? 1 : 0;
  }
  sum += a.compare(b);
  long after = allocations();
  EXPECT_EQ(after - before, 0) << sum;
}

}  // namespace
}  // namespace pelorand::version
