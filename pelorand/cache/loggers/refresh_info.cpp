#include "pelorand/cache/loggers/refresh_info.h"

namespace pelorand::cache::loggers {

std::optional<double> DownloadInfo::fraction() const {
  if (!f_.length) return std::nullopt;
  return static_cast<double>(f_.downloaded) / static_cast<double>(*f_.length);
}

std::optional<double> DownloadInfo::rate(const Clock& clock) const {
  if (clock.millis() <= f_.startTime) return std::nullopt;
  const std::int64_t now = clock.millis();
  return static_cast<double>(f_.downloaded - f_.previouslyDownloaded) / static_cast<double>(now - f_.startTime) *
         1000.0;
}

}  // namespace pelorand::cache::loggers
