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
#include "pelorand/util/record.h"
#include "pelorand/version/version.h"

namespace pelorand::core {

class Versions : public util::record::Derive<Versions> {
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

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    return util::record::shape("Versions", util::record::field("latest0", &Versions::latest0_),
                               util::record::field("release0", &Versions::release0_),
                               util::record::field("available0", &Versions::available0_),
                               util::record::field("lastUpdated", &Versions::lastUpdated_));
  }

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

  static constexpr auto recordShape() {
    return util::record::shape("SnapshotVersion", util::record::field("classifier", &SnapshotVersion::classifier),
                               util::record::field("extension", &SnapshotVersion::extension),
                               util::record::field("value0", &SnapshotVersion::value0),
                               util::record::field("updated", &SnapshotVersion::updated));
  }
  PELORAND_RECORD_MEMBERS(SnapshotVersion)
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

  static constexpr auto recordShape() {
    using S = SnapshotVersioning;
    return util::record::shape(
        "SnapshotVersioning", util::record::field("module", &S::module), util::record::field("version0", &S::version0),
        util::record::field("latest0", &S::latest0), util::record::field("release0", &S::release0),
        util::record::field("timestamp", &S::timestamp), util::record::field("buildNumber", &S::buildNumber),
        util::record::field("localCopy", &S::localCopy), util::record::field("lastUpdated", &S::lastUpdated),
        util::record::field("snapshotVersions", &S::snapshotVersions));
  }
  PELORAND_RECORD_MEMBERS(SnapshotVersioning)
};

}  // namespace pelorand::core
PELORAND_RECORD_STD_HASH(pelorand::core::Versions)
PELORAND_RECORD_STD_HASH(pelorand::core::SnapshotVersion)
PELORAND_RECORD_STD_HASH(pelorand::core::SnapshotVersioning)
