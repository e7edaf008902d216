// The terminal display: each entry takes two lines, the URL and an indented progress line,
// both cut to the terminal width so that each stays one row. Finished entries are printed once above the block of running ones;
// the running block is redrawn in place every 20 ms by moving the cursor back over it.
//
//   ProgressBarRefreshDisplay::display(info, false)  // " 50.0% [#####     ] 512B (1.0 KiB / s)"
#pragma once

#include "pelorand/cache/download/clock.h"
#include "pelorand/cache/loggers/refresh_display.h"

#include <functional>
#include <memory>

namespace pelorand::cache::loggers {

class ProgressBarRefreshDisplay final : public RefreshDisplay {
 public:
  using Hook = std::function<void()>;
  using Width = std::function<std::int32_t()>;

  // Hooks that do nothing, the process's terminal width and the system clock.
  static std::shared_ptr<ProgressBarRefreshDisplay> create();

  ProgressBarRefreshDisplay(Hook beforeOutput, Hook afterOutput, Width width,
                            std::shared_ptr<const Clock> clock = Clock::system());

  std::chrono::milliseconds refreshInterval() const override { return std::chrono::milliseconds(20); }
  void stop(CharWriter& out) override;
  void update(CharWriter& out, const std::vector<Entry>& done, const std::vector<Entry>& running,
              bool changed) override;

  std::int32_t currentHeight() const { return currentHeight_; }

  // The progress line of an entry, without indentation or line feed.
  static std::string display(const RefreshInfo& info, bool isDone, const Clock& clock = *Clock::system());
  // "1023B", "1.5 KiB", "10.0 MiB"; 1000-based units ("kB") with `decimal`.
  static std::string byteCount(std::int64_t bytes, bool decimal = false);
  // yyyy-MM-dd HH:mm:ss in the process's time zone.
  static std::string formatTimestamp(std::int64_t millis);
  // Erases the line, writes the cut text and a line feed.
  static void truncatedPrintln(CharWriter& out, std::string_view text, std::int32_t width);

 private:
  static std::string downloadLine(const DownloadInfo& info, bool isDone, const Clock& clock);
  static std::string checkLine(const CheckUpdateInfo& info, bool isDone);

  Hook beforeOutput_, afterOutput_;
  Width width_;
  std::shared_ptr<const Clock> clock_;
  std::int32_t currentHeight_ = 0;
  bool printedAnything0_ = false;
};

// The finished URLs no display reports: checksum files and directory listings.
bool excludedWhenDone(std::string_view url);

}  // namespace pelorand::cache::loggers
