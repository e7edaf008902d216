// The interface between the refresh logger and its displays. The logger calls `newEntry`
// and `removeEntry` on download threads, `update` on its redraw thread at every tick, and
// `stop` once when a period closes; `update` and `stop` never run at the same time.
// Also the text helpers the displays share: the cut to the terminal width and the URL as it
// may be shown.
#pragma once

#include "pelorand/cache/loggers/terminal/char_writer.h"
#include "pelorand/cache/loggers/refresh_info.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorand::cache::loggers {

using internal::CharWriter;
using Entry = std::pair<std::string, RefreshInfo>;

class RefreshDisplay {
 public:
  virtual ~RefreshDisplay() = default;

  // An entry starts, before redraws can see it.
  virtual void newEntry(CharWriter& /*out*/, const std::string& /*url*/, const RefreshInfo& /*info*/) {}
  virtual std::chrono::milliseconds refreshInterval() const = 0;
  // An entry left the table; `info` carries the outcome in `success`.
  virtual void removeEntry(CharWriter& /*out*/, const std::string& /*url*/, const RefreshInfo& /*info*/) {}
  virtual void sizeHint(std::int32_t /*n*/) {}
  virtual void stop(CharWriter& out) = 0;
  // `done`: finished since the previous changed tick, by URL; `running`: by falling fraction.
  virtual void update(CharWriter& out, const std::vector<Entry>& done, const std::vector<Entry>& running,
                      bool changed) = 0;

  // `text` cut to `width` UTF-16 units: the first width - 1 and "…" (width - 4 and "..." on
  // Windows). A surrogate pair is never split; a shorter cut is taken instead.
  static std::string truncated(std::string_view text, std::int32_t width, bool windows = false);
  // The URL with user information masked and control characters replaced by '?', so neither
  // a credential nor an escape sequence of a remote name reaches the terminal.
  static std::string shownUrl(std::string_view url);
};

// `value` with `decimals` digits after the point, rounding half up on the shortest decimal
// form of the double (as the JVM's formatter does); "NaN", "Infinity", "-Infinity" otherwise.
std::string formatFixed(double value, int decimals);
// `text` right-aligned in `width` characters.
std::string padLeft(std::string text, std::size_t width);

}  // namespace pelorand::cache::loggers
