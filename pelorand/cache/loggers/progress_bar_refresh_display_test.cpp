/*
 * Checks the two-row display at two levels: the static text functions through tables of cases, and
 * whole frames through a `Fixture` that captures the output. Frame tests spell out the expected
 * erase and cursor escapes, because the next redraw depends on where the last one left the cursor.
 * A test often draws one frame to set the height, clears the captured text, and then examines only
 * the following `update` or `stop`.
 */
#include "pelorand/cache/loggers/progress_bar_refresh_display.h"

#include "pelorand/cache/loggers/loggers_test_support.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace pelorand::cache::loggers {
namespace {

using internal::StringWriter;

const std::string K = "\x1b[2K";
const std::string B1 = "\x1b[1B";
const std::string A2 = "\x1b[2A";
const std::string L = "\x1b[10000D";

// Repeats an escape sequence, once per row or once per entry; zero gives an empty string.
std::string times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The callbacks capture `this`, so the fixture must not be copied or moved. `clock` stands before
// `display` because the display's initialiser uses it.
struct Fixture {
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  int befores = 0, afters = 0, widthReads = 0;
  std::int32_t width = 100;
  ProgressBarRefreshDisplay display{[this] { ++befores; }, [this] { ++afters; },
                                    [this] {
                                      // Counted so that a test can prove that an unchanged tick
                                      // does not even ask for the width.
                                      ++widthReads;
                                      return width;
                                    },
                                    clock};
  StringWriter out;

  // A download that started now, so it has no rate yet.
  RefreshInfo download(std::int64_t downloaded, std::optional<std::int64_t> length = std::nullopt) const {
    return DownloadInfo({.downloaded = downloaded, .length = length, .startTime = clock->millis()});
  }
};

TEST(ProgressBarDisplay, ProgressLines) {
  testing::FakeClock clock;
  const std::int64_t now = clock.millis();
  struct Case {
    DownloadInfo info;
    bool isDone;
    std::string expected;
  };
  // The rate leaves out bytes from an earlier attempt: 3000 with 1000 already there, over one
  // second, is 2000 B/s, shown as 2.0 KiB. A start time equal to the clock or ahead of it gives no
  // rate. A length of 0 divides by zero, so 0 bytes print NaN with no cells and 5 bytes print
  // Infinity with all ten.
  const std::vector<Case> cases = {
      {DownloadInfo({.downloaded = 2048, .startTime = now}), true, "100.0% [##########] 2.0 KiB"},
      {DownloadInfo({.downloaded = 0, .startTime = now}), false, "  0.0% [          ] 0B"},
      {DownloadInfo({.downloaded = 5, .startTime = now}), false, "       [          ] 5B"},
      {DownloadInfo({.downloaded = 512, .length = 1024, .startTime = now, .watching = true}), false,
       " 50.0% [.....     ] 512B"},
      {DownloadInfo({.downloaded = 512, .length = 1024, .startTime = now}), true, " 50.0% [#####     ] 512B"},
      {DownloadInfo({.downloaded = 999, .length = 1000, .startTime = now}), false, " 99.9% [######### ] 999B"},
      {DownloadInfo({.downloaded = 1050, .length = 1000, .startTime = now}), false, "105.0% [##########] 1.0 KiB"},
      {DownloadInfo({.downloaded = 1500, .length = 1000, .startTime = now}), false, "150.0% [##########] 1.5 KiB"},
      {DownloadInfo({.downloaded = 0, .length = 0, .startTime = now}), false, "  NaN% [          ] 0B"},
      {DownloadInfo({.downloaded = 5, .length = 0, .startTime = now}), false, "Infinity% [##########] 5B"},
      {DownloadInfo({.downloaded = 4096, .length = 8192, .startTime = now - 2000}), false,
       " 50.0% [#####     ] 4.0 KiB (2.0 KiB / s)"},
      {DownloadInfo({.downloaded = 3000, .previouslyDownloaded = 1000, .startTime = now - 1000}), false,
       "       [          ] 2.9 KiB (2.0 KiB / s)"},
      {DownloadInfo({.downloaded = 100, .startTime = now + 1000}), false, "       [          ] 100B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressBarRefreshDisplay::display(c.info, c.isDone, clock), c.expected) << c.info.toString();
  }
}

TEST(ProgressBarDisplay, UpdateCheckLines) {
  // Dates print in UTC here; the process's own zone comes back when the test ends.
  struct ZoneReread {
    // `reread` is declared before `tz` and so destroyed after it, which means the zone is read
    // again only once `tz` has put the variable back.
    ~ZoneReread() { ::tzset(); }
  } reread;
  const testing_support::ScopedEnv tz("TZ", "UTC");
  ::tzset();
  const std::int64_t c = 1709301909000;  // 2024-03-01 14:05:09 UTC
  // One hour after and one minute before `c`, so the two times in an expected line cannot be
  // confused.
  const std::int64_t later = c + 3600'000, earlier = c - 60'000;
  struct Case {
    std::optional<std::int64_t> current, remote;
    bool isDone;
    std::string expected;
  };
  // The second and fourth rows hold the same times and differ only in `isDone`: the remote time
  // shows once the check has finished.
  const std::vector<Case> cases = {
      {c, std::nullopt, false, "Checking for updates since 2024-03-01 14:05:09"},
      {c, later, false, "Checking for updates since 2024-03-01 14:05:09"},
      {std::nullopt, later, false, ""},
      {c, later, true, "Updated since 2024-03-01 14:05:09 (2024-03-01 15:05:09)"},
      {c, c, true, "No new update since 2024-03-01 14:05:09"},
      {c, earlier, true, "Warning: local copy newer than remote one (2024-03-01 14:05:09 > 2024-03-01 14:04:09)"},
      {c, std::nullopt, true, "No modified time in response"},
      {std::nullopt, later, true, "Last update: 2024-03-01 15:05:09"},
      {std::nullopt, std::nullopt, true, ""},
  };
  for (const auto& k : cases) {
    const RefreshInfo info = CheckUpdateInfo({.currentTimeOpt = k.current, .remoteTimeOpt = k.remote});
    EXPECT_EQ(ProgressBarRefreshDisplay::display(info, k.isDone), k.expected);
  }
  // An empty text still takes both lines, the second holding only the indentation.
  Fixture f;
  f.display.update(f.out, {}, {{"https://r/check", CheckUpdateInfo({})}}, true);
  EXPECT_EQ(f.out.text(), K + "https://r/check\n" + K + "  \n" + A2 + L);
}

TEST(ProgressBarDisplay, ByteCounts) {
  // The largest 64-bit value is just under 2^63, and divided by 2^60 it prints as 8.0 EiB, the
  // highest prefix. Negative counts stay in plain bytes.
  const std::vector<std::tuple<std::int64_t, bool, std::string>> cases = {
      {0, false, "0B"},
      {1023, false, "1023B"},
      {1024, false, "1.0 KiB"},
      {1536, false, "1.5 KiB"},
      {1048576, false, "1.0 MiB"},
      {10 * 1048576, false, "10.0 MiB"},
      {1073741824, false, "1.0 GiB"},
      {std::numeric_limits<std::int64_t>::max(), false, "8.0 EiB"},
      {-5, false, "-5B"},
      {999, true, "999B"},
      {1000, true, "1.0 kB"},
      {1500000, true, "1.5 MB"},
      {1000000000, true, "1.0 GB"},
  };
  for (const auto& [bytes, decimal, expected] : cases) {
    EXPECT_EQ(ProgressBarRefreshDisplay::byteCount(bytes, decimal), expected) << bytes;
  }
}

TEST(ProgressBarDisplay, FinishedAboveTheRunningBlockRedrawnInPlace) {
  Fixture f;
  const RefreshInfo a = f.download(1024, 1024), b = f.download(0, 2048);
  f.display.update(f.out, {}, {{"https://r/B.jar", b}}, true);
  EXPECT_EQ(f.display.currentHeight(), 1);
  f.out.clear();

  // A is drawn over the two rows that B held, and B moves down two. Two entries are drawn against
  // an old height of one, so there is nothing to blank.
  f.display.update(f.out, {{"https://r/A.jar", a}}, {{"https://r/B.jar", b}}, true);
  const std::string expected = K + "https://r/A.jar\n" + K + "  100.0% [##########] 1.0 KiB\n" + K +
                               "https://r/B.jar\n" + K + "    0.0% [          ] 0B\n" + A2 + L;
  // A single `A2` for two drawn entries: the cursor stops at B, and A is out of reach of the next
  // frame.
  EXPECT_EQ(f.out.flushes(), std::vector<std::string>{expected}) << "one frame, one flush";
  EXPECT_EQ(f.display.currentHeight(), 1);
}

TEST(ProgressBarDisplay, EmptyFrameAndStopAfterThreeRunning) {
  Fixture f;
  const std::vector<Entry> three = {
      {"https://r/1", f.download(1, 10)}, {"https://r/2", f.download(2, 10)}, {"https://r/3", f.download(3, 10)}};
  f.display.update(f.out, {}, three, true);
  // Three running entries take six rows, so three moves of two rows lead back to the top.
  EXPECT_EQ(f.out.text().substr(f.out.text().size() - 3 * A2.size() - L.size()), times(3, A2) + L);
  f.out.clear();

  f.display.update(f.out, {}, {}, true);
  // All three entries are stale. Six rows are blanked going down, then the cursor climbs back, so
  // the next output begins where the block began.
  EXPECT_EQ(f.out.flushes(), std::vector<std::string>{times(6, K + B1) + times(3, A2) + L});
  EXPECT_EQ(f.display.currentHeight(), 0);

  Fixture g;
  g.display.update(g.out, {}, three, true);
  g.out.clear();
  g.display.stop(g.out);
  // `stop` blanks the same six rows but does not end with the move to the left edge.
  EXPECT_EQ(g.out.flushes(), std::vector<std::string>{times(6, K + B1) + times(3, A2)});
  EXPECT_EQ(g.display.currentHeight(), 0);
  EXPECT_EQ(g.afters, 1);
}

TEST(ProgressBarDisplay, ShorterFramesBlankTheStaleLines) {
  Fixture f;
  f.display.update(f.out, {}, {{"https://r/1", f.download(1, 10)}, {"https://r/2", f.download(2, 10)}}, true);
  f.out.clear();
  f.display.update(f.out, {{"https://r/1", f.download(10, 10)}}, {}, true);
  // The finished entry covers the first two rows and the one stale entry accounts for the other
  // two. The cursor ends right below the finished entry, with no block left to redraw.
  EXPECT_EQ(f.out.text(), K + "https://r/1\n" + K + "  100.0% [##########] 10B\n" + times(2, K + B1) + A2 + L);
  EXPECT_EQ(f.display.currentHeight(), 0);
}

TEST(ProgressBarDisplay, UnchangedTicksWriteNothing) {
  Fixture f;
  f.display.update(f.out, {}, {{"https://r/1", f.download(1, 10)}}, true);
  f.out.clear();
  // The first frame has already read the width, so the count is compared with this value and not
  // with zero.
  const int reads = f.widthReads;
  f.display.update(f.out, {}, {}, false);
  EXPECT_EQ(f.out.text(), "");
  EXPECT_TRUE(f.out.flushes().empty());
  EXPECT_EQ(f.widthReads, reads) << "the width is not read";
  // The empty running list of an unchanged tick is ignored; the block on screen keeps its height
  // for the next real frame.
  EXPECT_EQ(f.display.currentHeight(), 1);
}

TEST(ProgressBarDisplay, ChecksumsAndListingsAreNotReportedOnceFinished) {
  for (std::string suffix : {".sha1", ".sha256", ".md5", "/"}) {
    Fixture f;
    const std::string url = "https://r/a.jar" + suffix;
    f.display.update(f.out, {{url, f.download(5, 5)}}, {}, true);
    // Only the move to the left edge is written, and the hook has not run, since no entry was
    // drawn.
    EXPECT_EQ(f.out.text(), L) << url;
    EXPECT_EQ(f.befores, 0);
    // The same URL again, now as a running entry: the filter applies to finished ones only.
    f.display.update(f.out, {}, {{url, f.download(1, 5)}}, true);
    EXPECT_NE(f.out.text().find(url + "\n"), std::string::npos) << "drawn while it runs";
    EXPECT_EQ(f.befores, 1);
  }
}

// Code points, which is columns for the texts drawn here.
std::size_t columns(const std::string& line) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the three-byte ellipsis
  // counts as one column.
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

// Both lines are 46 characters long, so width 46 keeps them whole and 45 is the first to cut. The
// ellipsis counts towards the width: at 45, 44 characters of the text remain in front of it.
TEST(ProgressBarDisplay, UrlAndProgressLinesAreCutToTheWidth) {
  const std::string url = "https://repo.example/org/name/1.0/name-1.0.jar";  // 46 characters
  struct Case {
    std::int32_t width;
    std::string urlLine, progressLine;
  };
  // The running line is "   50.0% [#####     ] 112.0 KiB (56.0 KiB / s)": 46 characters.
  const std::vector<Case> cases = {
      {100, url, "   50.0% [#####     ] 112.0 KiB (56.0 KiB / s)"},
      {46, url, "   50.0% [#####     ] 112.0 KiB (56.0 KiB / s)"},
      {45, "https://repo.example/org/name/1.0/name-1.0.j\u2026", "   50.0% [#####     ] 112.0 KiB (56.0 KiB / \u2026"},
      {40, "https://repo.example/org/name/1.0/name-\u2026", "   50.0% [#####     ] 112.0 KiB (56.0 K\u2026"},
      {22, "https://repo.example/\u2026", "   50.0% [#####     ]\u2026"},
      {20, "https://repo.exampl\u2026", "   50.0% [#####    \u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Fixture f;
    f.width = c.width;
    f.clock->advance(2000);
    f.display.update(f.out, {},
                     {{url, DownloadInfo({.downloaded = 112 * 1024, .length = 224 * 1024,
                                          .startTime = f.clock->millis() - 2000})}},
                     true);
    EXPECT_EQ(f.out.text(), K + c.urlLine + "\n" + K + c.progressLine + "\n" + A2 + L);
    // The drawn text has just been found equal to these strings, so measuring them measures the
    // output.
    EXPECT_LE(columns(c.urlLine), static_cast<std::size_t>(c.width));
    EXPECT_LE(columns(c.progressLine), static_cast<std::size_t>(c.width));
  }
}

TEST(ProgressBarDisplay, ShowsNoCredentialOrEscapeOfARemoteUrl) {
  Fixture f;
  // The URL holds a user name with a password, and an escape sequence that would set the
  // terminal's title. The user part becomes asterisks, and the escape and bell characters each
  // become a question mark.
  f.display.update(f.out, {}, {{"https://me:pw@r/\x1b]0;x\x07.jar", f.download(0)}}, true);
  EXPECT_NE(f.out.text().find("https://****@r/?]0;x?.jar\n"), std::string::npos);
  EXPECT_EQ(f.out.text().find("pw"), std::string::npos);
}

TEST(ProgressBarDisplay, HooksAndStop) {
  Fixture f;
  f.display.stop(f.out);
  EXPECT_EQ(f.out.flushes(), std::vector<std::string>{""}) << "a stop without frame writes nothing and flushes";
  EXPECT_EQ(f.afters, 0);

  f.display.update(f.out, {}, {}, true);
  EXPECT_EQ(f.befores, 0) << "no entry drawn yet";
  f.display.update(f.out, {{"https://r/a", f.download(1, 1)}}, {{"https://r/b", f.download(0)}}, true);
  // A second frame in the same session: the hook count below must still be one.
  f.display.update(f.out, {}, {{"https://r/b", f.download(1)}}, true);
  EXPECT_EQ(f.befores, 1);
  f.display.stop(f.out);
  EXPECT_EQ(f.afters, 1);
  // Usable again after stop.
  f.display.update(f.out, {}, {{"https://r/c", f.download(0)}}, true);
  // `stop` ended the first session, so the next drawn entry calls the opening hook a second time.
  EXPECT_EQ(f.befores, 2);
  EXPECT_EQ(f.display.currentHeight(), 1);
}

}  // namespace
}  // namespace pelorand::cache::loggers
