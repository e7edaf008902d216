// The quiet terminal display: one status line that counts finished files by type,
// " [#####     ]   Downloaded 12 JAR files, 3 POM files / 30 (1.5 KiB / s)", rewritten in
// place when something changed, kept as a final summary or erased at `stop`.
#pragma once

#include "pelorand/cache/download/clock.h"
#include "pelorand/cache/loggers/refresh_display.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pelorand::cache::loggers {

class FileTypeRefreshDisplay final : public RefreshDisplay {
 public:
  using Hook = std::function<void()>;
  using Width = std::function<std::int32_t()>;

  // Kept on screen, hooks that do nothing, the process's terminal width.
  static std::shared_ptr<FileTypeRefreshDisplay> create();

  FileTypeRefreshDisplay(bool keepOnScreen, Hook beforeOutput, Hook afterOutput, Width width,
                         std::shared_ptr<const Clock> clock = Clock::system());

  void sizeHint(std::int32_t n) override { sizeHintOpt_ = n; }
  std::chrono::milliseconds refreshInterval() const override { return std::chrono::milliseconds(20); }
  void stop(CharWriter& out) override;
  void update(CharWriter& out, const std::vector<Entry>& done, const std::vector<Entry>& running,
              bool changed) override;

  std::int32_t currentHeight() const { return currentHeight_; }

  static bool excluded(std::string_view url);
  // The text after the last "." of the URL, "unknown" without one.
  static std::string extension(std::string_view url);
  static void truncatedPrintln(CharWriter& out, std::string_view text, std::int32_t width);

 private:
  void refresh(CharWriter& out, bool closing);

  const bool keepOnScreen_;
  Hook beforeOutput_, afterOutput_;
  Width width_;
  std::shared_ptr<const Clock> clock_;
  std::int32_t currentHeight_ = 0;
  std::optional<std::int32_t> sizeHintOpt_;
  std::optional<std::int64_t> printedAnything0_;
  std::map<std::string, RefreshInfo> done_, ongoing_;
};

}  // namespace pelorand::cache::loggers
