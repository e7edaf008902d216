/*
 * Turns entries into two-row blocks and redraws the running ones in place with cursor escapes.
 * `update` puts finished entries first and running ones below, blanks rows left over from a taller
 * frame, and moves back up to the first running row. `currentHeight_` carries the number of
 * running entries to the next call, and both `update` and `stop` count on the cursor still being
 * at the top of that block. Other output in between would therefore shift the drawing.
 */
#include "pelorand/cache/loggers/progress_bar_refresh_display.h"

#include "pelorand/cache/loggers/terminal/console_dim.h"

#include <cmath>
#include <ctime>

namespace pelorand::cache::loggers {
namespace {

using internal::Terminal;

bool endsWith(std::string_view s, std::string_view suffix) {
  // The size test must come first: with a shorter `s` the subtraction would wrap around and
  // `substr` would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// 10 x fraction toward zero, held to the 10 cells; NaN fills none.
int cellCount(double fraction) {
  // Truncation keeps the tenth cell empty until the fraction reaches 1: 0.999 gives 9 cells.
  const double cells = std::trunc(10.0 * fraction);
  // Written as a negation because NaN fails every ordering comparison and so ends up here.
  if (!(cells > 0)) return 0;
  // The bound is tested before the cast, since converting infinity or a huge double to `int` is
  // undefined.
  return cells >= 10 ? 10 : static_cast<int>(cells);
}

}  // namespace

bool excludedWhenDone(std::string_view url) {
  return endsWith(url, ".sha1") || endsWith(url, ".sha256") || endsWith(url, ".md5") || endsWith(url, "/");
}

std::shared_ptr<ProgressBarRefreshDisplay> ProgressBarRefreshDisplay::create() {
  return std::make_shared<ProgressBarRefreshDisplay>(
      [] {}, [] {}, [] { return internal::ConsoleDim::get().width(); });
}

// Both hooks and `width` must hold a callable; they are called without a check, and an empty
// `std::function` throws.
ProgressBarRefreshDisplay::ProgressBarRefreshDisplay(Hook beforeOutput, Hook afterOutput, Width width,
                                                     std::shared_ptr<const Clock> clock)
    : beforeOutput_(std::move(beforeOutput)),
      afterOutput_(std::move(afterOutput)),
      width_(std::move(width)),
      clock_(std::move(clock)) {}

void ProgressBarRefreshDisplay::truncatedPrintln(CharWriter& out, std::string_view text, std::int32_t width) {
  Terminal::Ansi::clearLine(out, 2);
  out.write(truncated(text, width, Terminal::isWindows()));
  out.write("\n");
}

void ProgressBarRefreshDisplay::update(CharWriter& out, const std::vector<Entry>& done,
                                       const std::vector<Entry>& running, bool changed) {
  if (!changed) return;
  const std::int32_t width = width_();
  // Literals, not statics with destructors: a redraw may still run while the process exits.
  constexpr std::string_view clearLine = "\x1b[2K", down1 = "\x1b[1B", up2 = "\x1b[2A", left = "\x1b[10000D";
  // The frame is built here and handed to the writer in one piece, then flushed once.
  std::string frame;
  std::int32_t drawn = 0;
  auto draw = [&](const Entry& entry, bool isDone) {
    // The hook runs before the first entry of a session is drawn, and so before the frame is
    // written. A frame without entries does not trigger it.
    if (!printedAnything0_) {
      beforeOutput_();
      printedAnything0_ = true;
    }
    frame += clearLine;
    frame += truncated(shownUrl(entry.first), width, Terminal::isWindows());
    frame += '\n';
    frame += clearLine;
    // Cut like the URL: a line wider than the terminal would wrap onto a row that the
    // cursor moves of the next frame do not count. Percentage and bar come first, so stay.
    frame += truncated("  " + display(entry.second, isDone, *clock_), width, Terminal::isWindows());
    frame += '\n';
    ++drawn;
  };
  // Finished entries overwrite the top of the old running block, and the running ones are drawn
  // again below them.
  for (const Entry& entry : done) {
    if (!excludedWhenDone(entry.first)) draw(entry, true);
  }
  for (const Entry& entry : running) draw(entry, false);

  // Heights count entries, and each takes two rows, hence the two passes and `up2`. With two
  // entries running before and only one finished entry drawn now, one is stale: two rows are
  // blanked and the cursor goes back up two.
  if (drawn < currentHeight_) {
    const std::int32_t stale = currentHeight_ - drawn;
    for (int pass = 0; pass < 2; ++pass) {
      for (std::int32_t i = 0; i < stale; ++i) {
        frame += clearLine;
        frame += down1;
      }
    }
    for (std::int32_t i = 0; i < stale; ++i) frame += up2;
  }
  // Moves back over the running entries only, which leaves the finished ones above the next frame
  // for good.
  for (std::size_t i = 0; i < running.size(); ++i) frame += up2;
  frame += left;
  out.write(frame);
  out.flush();
  currentHeight_ = static_cast<std::int32_t>(running.size());
}

void ProgressBarRefreshDisplay::stop(CharWriter& out) {
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int32_t i = 0; i < currentHeight_; ++i) {
      Terminal::Ansi::clearLine(out, 2);
      Terminal::Ansi::down(out, 1);
    }
  }
  for (std::int32_t i = 0; i < currentHeight_; ++i) Terminal::Ansi::up(out, 2);
  out.flush();
  if (printedAnything0_) {
    afterOutput_();
    // Reset so that a later `update` runs `beforeOutput_` again.
    printedAnything0_ = false;
  }
  currentHeight_ = 0;
}

std::string ProgressBarRefreshDisplay::display(const RefreshInfo& info, bool isDone, const Clock& clock) {
  if (const auto* d = info.download()) return downloadLine(*d, isDone, clock);
  return checkLine(*info.checkUpdate(), isDone);
}

std::string ProgressBarRefreshDisplay::downloadLine(const DownloadInfo& info, bool isDone, const Clock& clock) {
  std::optional<double> fraction = info.fraction();
  // Without a known length, a finished download counts as complete, even one of zero bytes,
  // because this test precedes the next.
  if (!fraction && isDone) fraction = 1.0;
  if (!fraction && info.downloaded() == 0) fraction = 0.0;

  std::string line;
  if (!fraction) {
    // Seven spaces take the place of "100.0% ", so the brackets line up with those of the other
    // lines.
    line = "       [          ] ";
  } else {
    const int cells = cellCount(*fraction);
    // The percentage is not capped as the cells are: 1500 of 1000 bytes reads 150.0% with ten
    // cells.
    line = padLeft(formatFixed(100.0 * *fraction, 1), 5) + "% [";
    line.append(static_cast<std::size_t>(cells), info.watching() ? '.' : '#');
    line.append(static_cast<std::size_t>(10 - cells), ' ');
    line += "] ";
  }
  line += byteCount(info.downloaded(), false);
  if (auto rate = info.rate(clock)) {
    line += " (" + byteCount(static_cast<std::int64_t>(*rate), false) + " / s)";
  }
  return line;
}

std::string ProgressBarRefreshDisplay::checkLine(const CheckUpdateInfo& info, bool isDone) {
  const auto c = info.currentTimeOpt();
  const auto r = info.remoteTimeOpt();
  // While the check runs, a remote time is ignored even if it is already set.
  if (!isDone) return c ? "Checking for updates since " + formatTimestamp(*c) : "";
  if (c && r) {
    if (*r > *c) return "Updated since " + formatTimestamp(*c) + " (" + formatTimestamp(*r) + ")";
    if (*r == *c) return "No new update since " + formatTimestamp(*c);
    return "Warning: local copy newer than remote one (" + formatTimestamp(*c) + " > " + formatTimestamp(*r) + ")";
  }
  if (c) return "No modified time in response";
  if (r) return "Last update: " + formatTimestamp(*r);
  return "";
}

std::string ProgressBarRefreshDisplay::byteCount(std::int64_t bytes, bool decimal) {
  const std::int64_t unit = decimal ? 1000 : 1024;
  // Negative counts leave here too, so the logarithm below only sees positive values.
  if (bytes < unit) return std::to_string(bytes) + "B";
  // For 1536 bytes the quotient is about 1.06, so the exponent is 1 and the result 1.5 KiB.
  int exponent = static_cast<int>(std::log(static_cast<double>(bytes)) / std::log(static_cast<double>(unit)));
  exponent = std::min(exponent, 6);
  std::string prefix(1, (decimal ? "kMGTPE" : "KMGTPE")[exponent - 1]);
  if (!decimal) prefix += 'i';
  return formatFixed(static_cast<double>(bytes) / std::pow(static_cast<double>(unit), exponent), 1) + " " + prefix +
         "B";
}

std::string ProgressBarRefreshDisplay::formatTimestamp(std::int64_t millis) {
  // Rounds down before the epoch as well: -1 ms belongs to second -1, where plain division would
  // give 0.
  std::time_t seconds = static_cast<std::time_t>(millis / 1000 - (millis % 1000 < 0 ? 1 : 0));
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

}  // namespace pelorand::cache::loggers
