#include "pelorand/cache/loggers/refresh_info.h"

#include "pelorand/cache/loggers/loggers_test_support.h"
#include "testing/record_contract.h"

#include <gtest/gtest.h>

#include <cmath>

namespace testing_support {
using pelorand::cache::loggers::CheckUpdateInfo;
using pelorand::cache::loggers::DownloadInfo;
template <>
struct RecordSamples<DownloadInfo> {
  static DownloadInfo base() { return DownloadInfo({.downloaded = 5, .length = 10, .startTime = 7}); }
  static std::vector<DownloadInfo> changed() {
    const DownloadInfo b = base();
    return {b.withDownloaded(6),        b.withPreviouslyDownloaded(1), b.withLength(std::nullopt),
            DownloadInfo({.downloaded = 5, .length = 10, .startTime = 8}),
            DownloadInfo({.downloaded = 5, .length = 10, .startTime = 7, .updateCheck = true}),
            b.withWatching(true),       b.withSuccess(false)};
  }
};
template <>
struct RecordSamples<CheckUpdateInfo> {
  static CheckUpdateInfo base() { return CheckUpdateInfo({.currentTimeOpt = 1}); }
  static std::vector<CheckUpdateInfo> changed() {
    const CheckUpdateInfo b = base();
    return {CheckUpdateInfo({}), b.withRemoteTimeOpt(2), b.withIsDone(true), b.withSuccess(false)};
  }
};
using ProgressRecords = ::testing::Types<DownloadInfo, CheckUpdateInfo>;
INSTANTIATE_TYPED_TEST_SUITE_P(Progress, RecordContract, ProgressRecords);
}  // namespace testing_support

namespace pelorand::cache::loggers {
namespace {

TEST(RefreshInfo, FractionOfADownload) {
  EXPECT_EQ(DownloadInfo({.downloaded = 3}).fraction(), std::nullopt);
  EXPECT_EQ(DownloadInfo({.downloaded = 512, .length = 1024}).fraction(), 0.5);
  EXPECT_EQ(DownloadInfo({.downloaded = 1100, .length = 1000}).fraction(), 1.1) << "not clamped";
  EXPECT_TRUE(std::isinf(*DownloadInfo({.downloaded = 1, .length = 0}).fraction()));
  EXPECT_TRUE(std::isnan(*DownloadInfo({.downloaded = 0, .length = 0}).fraction()));
}

TEST(RefreshInfo, RateCountsOnlyTheBytesOfThisTransfer) {
  testing_support::FakeClock clock(10'000);
  EXPECT_EQ(DownloadInfo({.downloaded = 500, .startTime = 10'000}).rate(clock), std::nullopt);
  EXPECT_EQ(DownloadInfo({.downloaded = 500, .startTime = 10'500}).rate(clock), std::nullopt);
  EXPECT_EQ(DownloadInfo({.downloaded = 500, .startTime = 8'000}).rate(clock), 250.0);
  EXPECT_EQ(DownloadInfo({.downloaded = 1500, .previouslyDownloaded = 1000, .startTime = 9'000}).rate(clock), 500.0);
}

TEST(RefreshInfo, TheOperationsOfBothKinds) {
  const RefreshInfo check = CheckUpdateInfo({.currentTimeOpt = 5});
  EXPECT_EQ(check.fraction(), std::nullopt);
  EXPECT_FALSE(check.watching());
  EXPECT_TRUE(check.success());

  const DownloadInfo d({.downloaded = 4, .length = 8, .startTime = 3, .watching = true});
  const RefreshInfo info = d;
  EXPECT_TRUE(info.watching());
  const RefreshInfo failed = info.withSuccess(false);
  EXPECT_FALSE(failed.success());
  EXPECT_EQ(*failed.download(), d.withSuccess(false)) << "only success changes";
  EXPECT_EQ(failed.download()->downloaded(), 4);
  EXPECT_EQ(failed.download()->length(), 8);
  EXPECT_EQ(failed.download()->startTime(), 3);
  EXPECT_TRUE(failed.download()->watching());
  EXPECT_EQ(*check.withSuccess(false).checkUpdate(), CheckUpdateInfo({.currentTimeOpt = 5, .success = false}));
}

}  // namespace
}  // namespace pelorand::cache::loggers
