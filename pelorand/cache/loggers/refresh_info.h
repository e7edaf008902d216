// The progress record of one entry of the refresh logger's table: a transfer
// (`RefreshInfo::DownloadInfo`) or an update check (`RefreshInfo::CheckUpdateInfo`). Records
// are immutable values; every change makes a copy, so displays read them on any thread.
#pragma once

#include "pelorand/cache/download/clock.h"
#include "pelorand/util/record/record.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace pelorand::cache::loggers {

class DownloadInfo : public util::record::Derive<DownloadInfo> {
 public:
  struct Fields {
    std::int64_t downloaded = 0;
    std::int64_t previouslyDownloaded = 0;
    std::optional<std::int64_t> length = std::nullopt;
    std::int64_t startTime = 0;  // ms since the epoch
    bool updateCheck = false;
    bool watching = false;
    bool success = true;
  };
  explicit DownloadInfo(Fields f) : f_(f) {}

  const std::int64_t& downloaded() const { return f_.downloaded; }
  const std::int64_t& previouslyDownloaded() const { return f_.previouslyDownloaded; }
  const std::optional<std::int64_t>& length() const { return f_.length; }
  const std::int64_t& startTime() const { return f_.startTime; }
  const bool& updateCheck() const { return f_.updateCheck; }
  const bool& watching() const { return f_.watching; }
  const bool& success() const { return f_.success; }

  // downloaded / length, unclamped (a length of 0 gives infinity or NaN).
  std::optional<double> fraction() const;
  // Bytes per second since the start; absent while the clock is not past the start time.
  std::optional<double> rate(const Clock& clock) const;

  DownloadInfo withSuccess(bool v) const { return with(&Fields::success, v); }
  DownloadInfo withLength(std::optional<std::int64_t> v) const { return with(&Fields::length, v); }
  DownloadInfo withPreviouslyDownloaded(std::int64_t v) const { return with(&Fields::previouslyDownloaded, v); }
  DownloadInfo withDownloaded(std::int64_t v) const { return with(&Fields::downloaded, v); }
  DownloadInfo withWatching(bool v) const { return with(&Fields::watching, v); }

 private:
  template <class T, class V>
  DownloadInfo with(T Fields::*field, V v) const {
    Fields f = f_;
    f.*field = v;
    return DownloadInfo(f);
  }
  friend util::record::Access;
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape("DownloadInfo", field("downloaded", &DownloadInfo::downloaded),
                               field("previouslyDownloaded", &DownloadInfo::previouslyDownloaded),
                               field("length", &DownloadInfo::length), field("startTime", &DownloadInfo::startTime),
                               field("updateCheck", &DownloadInfo::updateCheck),
                               field("watching", &DownloadInfo::watching), field("success", &DownloadInfo::success));
  }
  Fields f_;
};

class CheckUpdateInfo : public util::record::Derive<CheckUpdateInfo> {
 public:
  struct Fields {
    std::optional<std::int64_t> currentTimeOpt = std::nullopt;
    std::optional<std::int64_t> remoteTimeOpt = std::nullopt;
    bool isDone = false;
    bool success = true;
  };
  explicit CheckUpdateInfo(Fields f) : f_(f) {}

  const std::optional<std::int64_t>& currentTimeOpt() const { return f_.currentTimeOpt; }
  const std::optional<std::int64_t>& remoteTimeOpt() const { return f_.remoteTimeOpt; }
  const bool& isDone() const { return f_.isDone; }
  const bool& success() const { return f_.success; }

  CheckUpdateInfo withSuccess(bool v) const { return with(&Fields::success, v); }
  CheckUpdateInfo withRemoteTimeOpt(std::optional<std::int64_t> v) const { return with(&Fields::remoteTimeOpt, v); }
  CheckUpdateInfo withIsDone(bool v) const { return with(&Fields::isDone, v); }

 private:
  template <class T, class V>
  CheckUpdateInfo with(T Fields::*field, V v) const {
    Fields f = f_;
    f.*field = v;
    return CheckUpdateInfo(f);
  }
  friend util::record::Access;
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape("CheckUpdateInfo", field("currentTimeOpt", &CheckUpdateInfo::currentTimeOpt),
                               field("remoteTimeOpt", &CheckUpdateInfo::remoteTimeOpt),
                               field("isDone", &CheckUpdateInfo::isDone), field("success", &CheckUpdateInfo::success));
  }
  Fields f_;
};

// Either kind; the operations every record answers.
class RefreshInfo {
 public:
  RefreshInfo(DownloadInfo d) : v_(d) {}      // NOLINT: a record of either kind is a RefreshInfo
  RefreshInfo(CheckUpdateInfo c) : v_(c) {}   // NOLINT

  const DownloadInfo* download() const { return std::get_if<DownloadInfo>(&v_); }
  const CheckUpdateInfo* checkUpdate() const { return std::get_if<CheckUpdateInfo>(&v_); }

  std::optional<double> fraction() const {
    return download() ? download()->fraction() : std::nullopt;
  }
  bool success() const {
    return std::visit([](const auto& r) { return r.success(); }, v_);
  }
  bool watching() const { return download() && download()->watching(); }
  RefreshInfo withSuccess(bool v) const {
    return std::visit([v](const auto& r) { return RefreshInfo(r.withSuccess(v)); }, v_);
  }
  std::string toString() const {
    return std::visit([](const auto& r) { return r.toString(); }, v_);
  }
  friend bool operator==(const RefreshInfo&, const RefreshInfo&) = default;

 private:
  std::variant<DownloadInfo, CheckUpdateInfo> v_;
};

}  // namespace pelorand::cache::loggers

PELORAND_RECORD_STD_HASH(pelorand::cache::loggers::DownloadInfo)
PELORAND_RECORD_STD_HASH(pelorand::cache::loggers::CheckUpdateInfo)
