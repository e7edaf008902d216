// The plain-text display for logs, pipes and terminals without cursor control: a line when a
// transfer starts and one when it ends, and after more than 5 s without such a line a
// "Still downloading:" block listing the transfers already seen running. It never moves the
// cursor; each line goes to the writer in one write.
#pragma once

#include "pelorand/cache/download/clock.h"
#include "pelorand/cache/loggers/refresh_display.h"

#include <atomic>
#include <memory>
#include <set>

namespace pelorand::cache::loggers {

class FallbackRefreshDisplay final : public RefreshDisplay {
 public:
  explicit FallbackRefreshDisplay(bool quiet = false, std::shared_ptr<const Clock> clock = Clock::system())
      : quiet_(quiet), clock_(std::move(clock)) {}

  void newEntry(CharWriter& out, const std::string& url, const RefreshInfo& info) override;
  std::chrono::milliseconds refreshInterval() const override { return std::chrono::seconds(1); }
  void removeEntry(CharWriter& out, const std::string& url, const RefreshInfo& info) override;
  void stop(CharWriter& out) override;
  void update(CharWriter& out, const std::vector<Entry>& done, const std::vector<Entry>& running,
              bool changed) override;

  // The progress text of one record in a summary.
  static std::string describe(const RefreshInfo& info);

 private:
  static constexpr std::int64_t kNone = INT64_MIN;
  void line(CharWriter& out, const std::string& text);

  const bool quiet_;
  std::shared_ptr<const Clock> clock_;
  std::set<std::string> previous_;
  // The time of the last printed event, kNone while there is none.
  std::atomic<std::int64_t> lastInstantOpt_{kNone};
};

}  // namespace pelorand::cache::loggers
