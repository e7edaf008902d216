// The version-listing records that projects and project information carry: `Versions` (a
// module's listing), `Versions::DateTime`, and the snapshot versioning of one SNAPSHOT
// version (`SnapshotVersion`, `SnapshotVersioning`). Plain values; hashes are recomputed
// on every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/module.h"
#include "pelorand/util/date_time.h"
#include "pelorand/version/version.h"

namespace pelorand::core {

class Versions {
 public:
  // Shared with the XML readers, which build it from metadata time stamps.
  using DateTime = util::DateTime;

  Versions(version::Version latest0, version::Version release0, std::vector<version::Version> available0,
           std::optional<DateTime> lastUpdated);
  // Empty latest and release, nothing available, no update time.
  static const Versions& empty();

  const version::Version& latest0() const noexcept { return latest0_; }
  const version::Version& release0() const noexcept { return release0_; }
  const std::vector<version::Version>& available0() const noexcept { return available0_; }
  const std::optional<DateTime>& lastUpdated() const noexcept { return lastUpdated_; }

  friend bool operator==(const Versions&, const Versions&) = default;
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  version::Version latest0_;
  version::Version release0_;
  std::vector<version::Version> available0_;
  std::optional<DateTime> lastUpdated_;
};

struct SnapshotVersion {
  Classifier classifier;
  Extension extension;
  version::Version value0;
  std::optional<Versions::DateTime> updated;

  friend bool operator==(const SnapshotVersion&, const SnapshotVersion&) = default;
  std::int32_t hashCode() const;
  std::string toString() const;
};

struct SnapshotVersioning {
  Module module;
  version::Version version0;
  version::Version latest0;
  version::Version release0;
  std::string timestamp;
  std::optional<std::int32_t> buildNumber;
  std::optional<bool> localCopy;
  std::optional<Versions::DateTime> lastUpdated;
  std::vector<SnapshotVersion> snapshotVersions;

  friend bool operator==(const SnapshotVersioning&, const SnapshotVersioning&) = default;
  std::int32_t hashCode() const;
  std::string toString() const;
};

}  // namespace pelorand::core
