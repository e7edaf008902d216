/*
 * Compares what the one-line display writes, byte for byte and often flush for flush, with lines
 * built from cursor escapes. Each test builds a `Fixture`, feeds it finished and running entries
 * through `update`, and then reads the captured text, the hook counters and the height. The frames
 * expected here end by moving back up onto the status line, so the next `update` or `stop` starts
 * from that row.
 */
#include "pelorand/cache/loggers/file_type_refresh_display.h"

#include "pelorand/cache/loggers/loggers_test_support.h"

#include <gtest/gtest.h>

namespace pelorand::cache::loggers {
namespace {

using internal::StringWriter;

const std::string K = "\x1b[2K";
const std::string A1 = "\x1b[1A";
const std::string B1 = "\x1b[1B";
const std::string L = "\x1b[10000D";

// The three callbacks capture `this`, so a fixture must stay where it was built and not be copied
// or moved.
struct Fixture {
  explicit Fixture(bool keep = true)
      : display(keep, [this] { ++befores; }, [this] { ++afters; }, [this] { return width; }, clock) {}
  // Declared before `display`: members are initialised in declaration order, and the display's
  // constructor is handed this pointer.
  std::shared_ptr<testing_support::FakeClock> clock = std::make_shared<testing_support::FakeClock>(1'000'000);
  int befores = 0, afters = 0;
  // Read through a callback, so a test can narrow the terminal between two updates.
  std::int32_t width = 200;
  FileTypeRefreshDisplay display;
  StringWriter out;

  std::vector<Entry> done(const std::vector<std::string>& urls) const {
    std::vector<Entry> entries;
    for (const auto& u : urls) entries.emplace_back(u, DownloadInfo({.downloaded = 1, .length = 1}));
    return entries;
  }
  std::vector<Entry> files(int n, const std::string& ext) const {
    std::vector<std::string> urls;
    for (int i = 0; i < n; ++i) urls.push_back("https://r/f" + std::to_string(i) + "." + ext);
    return done(urls);
  }
};

TEST(FileTypeDisplay, Extensions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://r/a.jar", "jar"},
      {"https://r/a.module", "module"},
      {"https://r/a", "unknown"},
      {"https://repo.example/a", "example/a"},
      {"https://repo.example/files/a", "example/files/a"},
  };
  for (const auto& [url, ext] : cases) EXPECT_EQ(FileTypeRefreshDisplay::extension(url), ext);
}

TEST(FileTypeDisplay, SummaryLines) {
  Fixture f;
  f.display.update(f.out, f.done({"https://r/a.pom", "https://r/b.pom", "https://r/c.jar", "https://r/c.jar.sha1",
                                  "https://r/list/"}),
                   {}, true);
  // Five URLs go in but three are counted, since the checksum and the listing are left out. POM
  // with two files comes before JAR with one, although "jar" sorts first.
  EXPECT_EQ(f.out.flushes(),
            std::vector<std::string>{K + " [#         ]   Downloaded 2 POM files, 1 JAR files\n" + A1 + L});
  EXPECT_EQ(f.display.currentHeight(), 1);
  EXPECT_EQ(f.befores, 1);

  Fixture g;
  g.display.update(g.out, g.done({"https://r/a.json", "https://repo/x"}), {}, true);
  EXPECT_NE(g.out.text().find("Downloaded 1 json files, 1 unknown files"), std::string::npos) << g.out.text();
}

TEST(FileTypeDisplay, OnlyChecksumsPrintNothing) {
  Fixture f;
  f.display.update(f.out, f.done({"https://r/a.jar.sha1", "https://r/a.jar.md5", "https://r/"}), {}, true);
  EXPECT_EQ(f.out.text(), L);
  EXPECT_EQ(f.befores, 0);
  EXPECT_EQ(f.display.currentHeight(), 0);
  f.out.clear();
  f.display.stop(f.out);
  EXPECT_EQ(f.out.text(), L) << "kept on screen, but no line to keep";
  EXPECT_EQ(f.afters, 0);
}

// The mark moves one cell for every four files and bounces at the ends, in a cycle of 19 steps or
// 76 files. For 40 files, step 10 is already on the way back, in cell 8; for 80 files, step 20 is
// step 1 of the next cycle.
TEST(FileTypeDisplay, MovingMarkWithoutHint) {
  const std::vector<std::pair<int, std::string>> cases = {
      {1, "#         "}, {3, "#         "}, {4, " #        "}, {36, "         #"}, {39, "         #"},
      {40, "        # "}, {43, "        # "}, {72, "#         "}, {76, "#         "}, {80, " #        "},
  };
  for (const auto& [total, cells] : cases) {
    Fixture f;
    f.display.update(f.out, f.files(total, "jar"), {}, true);
    // The 14 characters after the erase are " [", the ten cells and "] ".
    EXPECT_EQ(f.out.text().substr(0, K.size() + 14), K + " [" + cells + "] ") << total;
  }
}

TEST(FileTypeDisplay, ProportionalBarWithHint) {
  Fixture f;
  f.display.sizeHint(10);
  f.display.update(f.out, f.files(5, "jar"), {}, true);
  EXPECT_EQ(f.out.text(), K + " [#####     ]   Downloaded 5 JAR files / 10 (0B / s)\n" + A1 + L);

  Fixture g;
  g.display.sizeHint(10);
  // With 12 files against a hint of 10 the bar stays at ten cells and the " / 10" is dropped.
  g.display.update(g.out, g.files(12, "jar"), {}, true);
  EXPECT_EQ(g.out.text(), K + " [##########]   Downloaded 12 JAR files (0B / s)\n" + A1 + L);

  // A hint of 0 draws as no hint at all.
  Fixture h;
  h.display.sizeHint(0);
  h.display.update(h.out, h.files(5, "jar"), {}, true);
  EXPECT_EQ(h.out.text(), K + " [ #        ]   Downloaded 5 JAR files\n" + A1 + L);
}

// The rates add up: 2048 and 1024 bytes over one second make 3072 B/s, or 3.0 KiB. The transfer
// that started just now adds nothing, as its 99 bytes would show as 3.1, and neither does the
// update check.
TEST(FileTypeDisplay, RateOfTheOngoingTransfers) {
  Fixture f;
  f.display.sizeHint(4);
  const std::int64_t now = f.clock->millis();
  f.display.update(f.out, f.files(1, "jar"),
                   {{"https://r/x.jar", DownloadInfo({.downloaded = 2048, .startTime = now - 1000})},
                    {"https://r/y.jar", DownloadInfo({.downloaded = 1024, .startTime = now - 1000})},
                    {"https://r/z.jar", DownloadInfo({.downloaded = 99, .startTime = now})},
                    {"https://r/w.jar", CheckUpdateInfo({})}},
                   true);
  EXPECT_NE(f.out.text().find("Downloaded 1 JAR files / 4 (3.0 KiB / s)\n"), std::string::npos) << f.out.text();
}

// Seconds are rounded to the nearest, so 1499 ms reads 1 s and 1500 ms reads 2 s. The bar is full
// although only 2 of 10 files arrived.
TEST(FileTypeDisplay, FinalLineKeptWithElapsedTime) {
  for (const auto& [elapsed, tail] : std::vector<std::pair<int, std::string>>{{1499, " in 1 s"}, {1500, " in 2 s"}}) {
    Fixture f;
    f.display.sizeHint(10);
    f.display.update(f.out, f.files(2, "pom"), {}, true);
    f.clock->advance(elapsed);
    f.out.clear();
    f.display.stop(f.out);
    // A second flush moves the cursor below the kept line, so later output does not overwrite it.
    EXPECT_EQ(f.out.flushes(),
              (std::vector<std::string>{K + " [##########]   Downloaded 2 POM files" + tail + "\n" + A1 + L, B1}));
    EXPECT_EQ(f.afters, 1);
    EXPECT_EQ(f.display.currentHeight(), 0);
  }
}

TEST(FileTypeDisplay, ErasedWhenNotKept) {
  Fixture f(false);
  f.display.update(f.out, f.files(1, "jar"), {}, true);
  f.out.clear();
  f.display.stop(f.out);
  EXPECT_EQ(f.out.flushes(), std::vector<std::string>{K + B1 + A1});
  EXPECT_EQ(f.afters, 1);
}

TEST(FileTypeDisplay, UnchangedWritesNothingAndLongLinesAreCut) {
  Fixture f;
  f.display.update(f.out, f.files(1, "jar"), {}, true);
  f.out.clear();
  f.display.update(f.out, {}, {{"https://r/x", DownloadInfo({.downloaded = 5})}}, false);
  EXPECT_EQ(f.out.text(), "");
  f.width = 20;
  // No entries are passed, yet the line is drawn, because the file of the first call is still
  // counted. The cut leaves 19 characters plus the ellipsis, 20 columns in all.
  f.display.update(f.out, {}, {}, true);
  EXPECT_EQ(f.out.text(), K + " [#         ]   Dow\u2026\n" + A1 + L);
}

}  // namespace
}  // namespace pelorand::cache::loggers
