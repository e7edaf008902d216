/*
 * Finished transfers are counted by file extension and drawn as one status line that is rewritten
 * in place. Each changed update merges its entries into done_ and ongoing_, which last until stop,
 * and then redraws from those maps. After a redraw the cursor rests at the start of the drawn
 * line, and currentHeight_ tells the next redraw or stop how many lines lie there. Stop either
 * draws a closing line or erases the block, then resets the state for another run.
 */
#include "pelorand/cache/loggers/file_type_refresh_display.h"

#include "pelorand/cache/loggers/terminal/console_dim.h"
#include "pelorand/cache/loggers/progress_bar_refresh_display.h"

#include <algorithm>
#include <vector>

namespace pelorand::cache::loggers {
namespace {

using internal::Terminal;

// Extensions of up to three characters are put in capitals, longer ones are kept: "jar" gives
// "JAR", "json" stays "json". Only ASCII letters change.
std::string label(const std::string& extension) {
  if (extension.size() >= 4) return extension;
  std::string upper = extension;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

std::shared_ptr<FileTypeRefreshDisplay> FileTypeRefreshDisplay::create() {
  // The width is asked for again at each redraw, so a resized terminal is taken into account.
  return std::make_shared<FileTypeRefreshDisplay>(
      true, [] {}, [] {}, [] { return internal::ConsoleDim::get().width(); });
}

FileTypeRefreshDisplay::FileTypeRefreshDisplay(bool keepOnScreen, Hook beforeOutput, Hook afterOutput, Width width,
                                               std::shared_ptr<const Clock> clock)
    : keepOnScreen_(keepOnScreen),
      beforeOutput_(std::move(beforeOutput)),
      afterOutput_(std::move(afterOutput)),
      width_(std::move(width)),
      clock_(std::move(clock)) {}

bool FileTypeRefreshDisplay::excluded(std::string_view url) { return excludedWhenDone(url); }

std::string FileTypeRefreshDisplay::extension(std::string_view url) {
  const auto dot = url.rfind('.');
  if (dot == std::string_view::npos) return "unknown";
  return std::string(url.substr(dot + 1));
}

void FileTypeRefreshDisplay::truncatedPrintln(CharWriter& out, std::string_view text, std::int32_t width) {
  // Clearing first keeps the end of a longer earlier text from showing behind a shorter one.
  Terminal::Ansi::clearLine(out, 2);
  out.write(truncated(text, width, Terminal::isWindows()));
  out.write("\n");
}

void FileTypeRefreshDisplay::update(CharWriter& out, const std::vector<Entry>& done,
                                    const std::vector<Entry>& running, bool changed) {
  if (!changed) return;
  // Keyed by URL, so a transfer reported as done twice counts once.
  for (const auto& [url, info] : done) done_.insert_or_assign(url, info);
  for (const auto& [url, info] : done_) ongoing_.erase(url);
  // Inserting after the erase keeps a URL that is both done and running again among the ongoing
  // ones, where its rate counts.
  for (const auto& [url, info] : running) ongoing_.insert_or_assign(url, info);
  refresh(out, false);
}

void FileTypeRefreshDisplay::refresh(CharWriter& out, bool closing) {
  const std::int32_t width = width_();
  std::map<std::string, std::int64_t> counts;
  for (const auto& [url, info] : done_) {
    if (!excluded(url)) ++counts[extension(url)];
  }
  // By count, highest first; equal counts by extension.
  std::vector<std::pair<std::string, std::int64_t>> groups(counts.begin(), counts.end());
  // The map yields its pairs in key order, and only a stable sort keeps that order among equal
  // counts.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  // A hint of 0 or less cannot scale the bar; it draws as no hint at all (0 here).
  const std::int32_t hint = sizeHintOpt_ && *sizeHintOpt_ > 0 ? *sizeHintOpt_ : 0;
  std::int32_t lines = 0;
  if (!groups.empty()) {
    // The first drawn line calls the hook and starts the time that the closing line reports; later
    // redraws skip both until stop resets the field.
    if (!printedAnything0_) {
      beforeOutput_();
      printedAnything0_ = clock_->millis();
    }
    std::int64_t total = 0;
    std::string summary = "Downloaded ";
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (i > 0) summary += ", ";
      summary += std::to_string(groups[i].second) + " " + label(groups[i].first) + " files";
      total += groups[i].second;
    }
    // Once more files are done than hinted, the hint is left out rather than shown as less than
    // the total.
    if (hint > 0 && total <= hint) summary += " / " + std::to_string(hint);

    std::string cells;
    if (closing) {
      cells = std::string(10, '#');
    } else if (hint > 0) {
      // Integer division rounds down: 7 of 20 files fill 70 / 20 = 3 cells. The cap at the hint
      // keeps the result at 10 or less, without which the padding length below would wrap around.
      const auto filled = static_cast<std::size_t>(10 * std::min<std::int64_t>(total, hint) / hint);
      cells = std::string(filled, '#') + std::string(10 - filled, ' ');
    } else {
      // With no hint a single mark moves one cell for every four files, to the right and back. A
      // total of 36 gives step 9 and position 9; 40 gives step 10 and position 8.
      const std::int64_t step = (total / 4) % 19;
      const auto position = static_cast<std::size_t>(step < 10 ? step : 18 - step);
      cells = std::string(position, ' ') + "#" + std::string(9 - position, ' ');
    }
    const std::string bar = " [" + cells + "] ";

    std::string tail;
    if (closing) {
      // Adding 500 rounds to the nearest second: 1499 ms gives 1 s, 1500 ms gives 2 s.
      tail = " in " + std::to_string((clock_->millis() - *printedAnything0_ + 500) / 1000) + " s";
    } else if (hint > 0) {
      double rate = 0;
      for (const auto& [url, info] : ongoing_) {
        if (const auto* d = info.download()) rate += d->rate(*clock_).value_or(0.0);
      }
      tail = " (" + ProgressBarRefreshDisplay::byteCount(static_cast<std::int64_t>(rate), false) + " / s)";
    }
    // Cutting to the width keeps the text on one row; a wrapped one would take more rows than are
    // counted, and the cursor would return to the wrong place.
    truncatedPrintln(out, bar + "  " + summary + tail, width);
    lines = 1;
  }

  // Rows left over from a taller earlier block are cleared, then the cursor goes back up by the
  // same number.
  if (lines < currentHeight_) {
    for (std::int32_t i = lines; i < currentHeight_; ++i) {
      Terminal::Ansi::clearLine(out, 2);
      Terminal::Ansi::down(out, 1);
    }
    Terminal::Ansi::up(out, currentHeight_ - lines);
  }
  if (lines > 0) Terminal::Ansi::up(out, lines);
  Terminal::Ansi::left(out, 10000);
  out.flush();
  currentHeight_ = lines;
}

void FileTypeRefreshDisplay::stop(CharWriter& out) {
  if (keepOnScreen_) {
    // Dropped before the redraw so that the closing line shows the plain total without " / " and
    // the hint.
    sizeHintOpt_.reset();
    refresh(out, true);
    // The redraw left the cursor on the line to be kept, so it moves below it before other output
    // follows.
    if (currentHeight_ > 0) Terminal::Ansi::down(out, currentHeight_);
  } else {
    for (std::int32_t i = 0; i < currentHeight_; ++i) {
      Terminal::Ansi::clearLine(out, 2);
      Terminal::Ansi::down(out, 1);
    }
    if (currentHeight_ > 0) Terminal::Ansi::up(out, currentHeight_);
  }
  out.flush();
  // The closing hook runs only if the opening one did, so the two stay paired even when nothing
  // was drawn.
  if (printedAnything0_) {
    afterOutput_();
    printedAnything0_.reset();
  }
  done_.clear();
  ongoing_.clear();
  currentHeight_ = 0;
  sizeHintOpt_.reset();
}

}  // namespace pelorand::cache::loggers
