/*
 * The tests drive the display by hand with a fake clock, so five seconds of silence pass without
 * waiting. A string writer records the output, which lets them check the text, the number of
 * writes and what each flush delivered. Most of them rely on the order of calls: an event sets the
 * time, a first update makes a URL known, and a later update past the limit may list it.
 */
#include "pelorand/cache/loggers/fallback_refresh_display.h"

#include "pelorand/cache/loggers/loggers_test_support.h"

#include <gtest/gtest.h>

namespace pelorand::cache::loggers {
namespace {

using internal::StringWriter;

// The clock must stay declared before the display, since members are initialised in declaration
// order and the display's constructor takes the clock.
struct Fixture {
  explicit Fixture(bool quiet = false) : display(quiet, clock) {}
  std::shared_ptr<testing_support::FakeClock> clock = std::make_shared<testing_support::FakeClock>(1'000'000);
  FallbackRefreshDisplay display;
  StringWriter out;
};

// Success is not set here; tests that need a failed transfer add withSuccess(false) to the result.
RefreshInfo download(std::int64_t downloaded, std::optional<std::int64_t> length = std::nullopt,
                     bool watching = false) {
  return DownloadInfo({.downloaded = downloaded, .length = length, .watching = watching});
}

TEST(FallbackDisplay, StartAndEndLines) {
  struct Case {
    RefreshInfo info;
    std::string start, end;
  };
  const std::string url = "https://r/a.jar";
  const std::vector<Case> cases = {
      {download(0), "Downloading " + url + "\n", "Downloaded " + url + "\n"},
      {download(0).withSuccess(false), "Downloading " + url + "\n", "Failed to download " + url + "\n"},
      {download(0, 10, true), "Downloading " + url + "\n", "(watching) Downloaded " + url + "\n"},
      {download(0, 10, true).withSuccess(false), "Downloading " + url + "\n",
       "(watching) Failed to download " + url + "\n"},
      {CheckUpdateInfo({}), "Checking " + url + "\n", "Checked " + url + "\n"},
      {CheckUpdateInfo({.success = false}), "Checking " + url + "\n", "Failed to check " + url + "\n"},
  };
  for (const auto& c : cases) {
    // A new fixture for each case starts the write count and the flush list from nothing.
    Fixture f;
    f.display.newEntry(f.out, url, c.info);
    f.display.removeEntry(f.out, url, c.info);
    // Each line in one write, each followed by its own flush.
    EXPECT_EQ(f.out.flushes(), (std::vector<std::string>{c.start, c.end})) << c.info.toString();
    EXPECT_EQ(f.out.writes(), 2u);
  }
}

// The 5001 ms count from the silent start event, which shows that quiet mode still stamps the
// time. The first update is needed too, because it makes the URL known to the second.
TEST(FallbackDisplay, QuietPrintsNoStartOrEndButKeepsTheClock) {
  Fixture f(true);
  f.display.newEntry(f.out, "https://r/a", download(0));
  f.display.update(f.out, {}, {{"https://r/a", download(1)}}, true);
  f.clock->advance(5001);
  f.display.update(f.out, {}, {{"https://r/a", download(2)}}, true);
  EXPECT_EQ(f.out.text(), "Still downloading:\nhttps://r/a (2)\n\n");
  f.out.clear();
  f.display.removeEntry(f.out, "https://r/a", download(2));
  EXPECT_EQ(f.out.text(), "");
}

TEST(FallbackDisplay, Describe) {
  // The unknown length with no bytes gives an empty text, while a known length of 0 does not: its
  // fraction is 0 / 0, which prints as NaN. The cases with thirds pin the rounding to two
  // decimals, 66.666… becoming 66.67.
  const std::vector<std::pair<RefreshInfo, std::string>> cases = {
      {CheckUpdateInfo({}), "Checking for updates"},
      {download(0), ""},
      {download(1234), "(1234)"},
      {download(1024, 2048), "(50.00 %, 1024 / 2048)"},
      {download(0, 2048), "(0.00 %, 0 / 2048)"},
      {download(1, 3), "(33.33 %, 1 / 3)"},
      {download(2, 3), "(66.67 %, 2 / 3)"},
      {download(0, 0), "(NaN %, 0 / 0)"},
  };
  for (const auto& [info, expected] : cases) EXPECT_EQ(FallbackRefreshDisplay::describe(info), expected);
}

TEST(FallbackDisplay, SummaryAfterMoreThanFiveSecondsOfSilence) {
  Fixture f;
  // One entry for each form of progress text: with a percentage, empty, and an update check.
  const std::vector<Entry> running = {{"https://r/a", download(10, 40)}, {"https://r/b", download(0)},
                                      {"https://r/c", CheckUpdateInfo({})}};
  // This call already records all three URLs as seen, so the silence that follows comes from the
  // missing event time alone.
  f.display.update(f.out, {}, running, true);
  EXPECT_EQ(f.out.text(), "") << "no event printed yet: no summary, whatever runs";
  f.clock->advance(60'000);
  f.display.update(f.out, {}, running, true);
  EXPECT_EQ(f.out.text(), "");

  // The event is for a URL that is not among the running ones; it serves only to set the time from
  // which the silence is measured.
  f.display.newEntry(f.out, "https://r/d", download(0));
  f.out.clear();
  f.display.update(f.out, {}, running, true);
  f.clock->advance(5000);
  f.display.update(f.out, {}, running, true);
  EXPECT_EQ(f.out.text(), "") << "exactly 5000 ms: not yet";
  f.clock->advance(1);
  f.display.update(f.out, {}, running, true);
  // The single element shows that the whole block arrives in one flush. The line for b ends in a
  // space because its progress text is empty but the separator is still written.
  EXPECT_EQ(f.out.flushes(), std::vector<std::string>{"Still downloading:\n"
                                                      "https://r/a (25.00 %, 10 / 40)\n"
                                                      "https://r/b \n"
                                                      "https://r/c Checking for updates\n"
                                                      "\n"});
  f.out.clear();
  // The summary restarts the five seconds.
  f.clock->advance(5000);
  f.display.update(f.out, {}, running, true);
  EXPECT_EQ(f.out.text(), "");
  f.clock->advance(1);
  // This is 5001 ms after the summary, not after the start event, so the limit is passed again.
  f.display.update(f.out, {}, running, true);
  EXPECT_NE(f.out.text(), "");
}

// The update that lists nothing leaves the event time as it was, which is why the next one is due
// without advancing the clock. By then b has been recorded, and a is still known from the first
// update although the second left it out. The block follows the order of the running list, b
// before a.
TEST(FallbackDisplay, OnlyTransfersSeenAtAnEarlierUpdateAreListed) {
  Fixture f;
  f.display.newEntry(f.out, "https://r/a", download(0));
  f.display.update(f.out, {}, {{"https://r/a", download(1)}}, true);
  f.clock->advance(6000);
  f.out.clear();
  // b is new in this update: not listed yet; a due summary with nothing to list prints nothing.
  f.display.update(f.out, {}, {{"https://r/b", download(1)}}, true);
  EXPECT_EQ(f.out.text(), "");
  // The next tick checks again at once, and lists both now.
  f.display.update(f.out, {}, {{"https://r/b", download(2)}, {"https://r/a", download(3)}}, true);
  EXPECT_EQ(f.out.text(), "Still downloading:\nhttps://r/b (2)\nhttps://r/a (3)\n\n");
}

// The end event does not remove the URL from the known ones, so a single update after the restart
// is enough to list it.
TEST(FallbackDisplay, AFinishedUrlStartedAgainIsListedAtOnce) {
  Fixture f;
  f.display.newEntry(f.out, "https://r/a", download(0));
  f.display.update(f.out, {}, {{"https://r/a", download(1)}}, true);
  f.display.removeEntry(f.out, "https://r/a", download(1));
  f.display.newEntry(f.out, "https://r/a", download(0));
  f.clock->advance(5001);
  f.out.clear();
  f.display.update(f.out, {}, {{"https://r/a", download(7)}}, true);
  EXPECT_EQ(f.out.text(), "Still downloading:\nhttps://r/a (7)\n\n");
}

TEST(FallbackDisplay, StopForgetsEverything) {
  Fixture f;
  f.display.newEntry(f.out, "https://r/a", download(0));
  f.display.update(f.out, {}, {{"https://r/a", download(1)}}, true);
  f.out.clear();
  f.display.stop(f.out);
  EXPECT_EQ(f.out.text(), "");
  EXPECT_TRUE(f.out.flushes().empty());
  f.clock->advance(10'000);
  // Two updates are made because stop also forgets the URLs. The first makes the URL known again,
  // so the second can stay silent only for want of an event time.
  f.display.update(f.out, {}, {{"https://r/a", download(1)}}, true);
  f.display.update(f.out, {}, {{"https://r/a", download(1)}}, true);
  EXPECT_EQ(f.out.text(), "") << "no summary after stop until a new event";
}

TEST(FallbackDisplay, UrlsAreShownMasked) {
  Fixture f;
  // The input holds both user information and an escape byte: the first must come out as asterisks
  // and the second as a question mark, so that a URL cannot move the cursor.
  f.display.newEntry(f.out, "https://u:p@r/\x1b[1Aa", download(0));
  EXPECT_EQ(f.out.text(), "Downloading https://****@r/?[1Aa\n");
}

}  // namespace
}  // namespace pelorand::cache::loggers
