// The version-listing records that projects and project information carry: `Versions` (a
// module's listing), `Versions::DateTime`, and the snapshot versioning of one SNAPSHOT
// version (`SnapshotVersion`, `SnapshotVersioning`). Plain values; hashes are recomputed
// on every call.
//
// A listing also answers which version a `latest.*` selector stands for and which
// versions of an interval to try, best first, as one-pass candidate sequences:
//
//   auto c = listing.candidatesInInterval(interval);
//   while (auto v = c.next()) tryVersion(*v);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/module.h"
#include "pelorand/util/text/date_time.h"
#include "pelorand/version/latest.h"
#include "pelorand/util/record/record.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_interval.h"

namespace pelorand::core {

class Versions : public util::record::Derive<Versions> {
 public:
  // Shared with the XML readers, which build it from metadata time stamps.
  using DateTime = util::DateTime;

  // A single-pass cursor over candidate versions, best first: up to two head values, then
  // a tail drawn from the available versions, sorted only when first asked for. Holds the
  // listing's versions by a shared handle, so it may outlive the listing it came from.
  class Candidates {
   public:
    // The next candidate, or none once the sequence is used up.
    std::optional<version::Version> next();
    // Every remaining candidate, in order; the sequence is used up afterwards.
    std::vector<version::Version> rest();

   private:
    friend class Versions;
    using Filter = bool (*)(const version::Version&);
    Candidates(std::shared_ptr<const std::vector<version::Version>> available, std::vector<version::Version> heads,
               Filter filter, std::optional<version::VersionInterval> interval);
    void buildTail();

    std::shared_ptr<const std::vector<version::Version>> available_;
    std::vector<version::Version> heads_;
    Filter filter_;
    std::optional<version::VersionInterval> interval_;
    std::size_t headPos_ = 0;
    bool tailBuilt_ = false;
    std::vector<version::Version> tail_;  // ascending; yielded from the back
  };

  Versions(version::Version latest0, version::Version release0, std::vector<version::Version> available0,
           std::optional<DateTime> lastUpdated);
  // Empty latest and release, nothing available, no update time.
  static const Versions& empty();

  const version::Version& latest0() const noexcept { return latest0_; }
  const version::Version& release0() const noexcept { return release0_; }
  const std::vector<version::Version>& available0() const noexcept { return *available0_; }
  const std::optional<DateTime>& lastUpdated() const noexcept { return lastUpdated_; }

  // The first candidate of that kind, or none.
  std::optional<version::Version> latest(version::Latest kind) const;
  Candidates candidates(version::Latest kind) const;
  // latest0, release0, then every available version.
  Candidates latestIntegrationCandidates() const;
  // release0, latest0 unless a SNAPSHOT, then the available versions that are not SNAPSHOTs.
  Candidates latestReleaseCandidates() const;
  // release0 and latest0 when stable, then the stable available versions.
  Candidates latestStableCandidates() const;
  // release0 when the interval holds it, then the other available versions inside it.
  Candidates candidatesInInterval(const version::VersionInterval& interval) const;

  // Not a SNAPSHOT, no letter, and no piece between "." and "-" longer than 5 characters.
  static bool isStable(const version::Version& version);
  static bool isStable(std::string_view text);

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    return util::record::shape("Versions", util::record::field("latest0", &Versions::latest0_),
                               util::record::field("release0", &Versions::release0_),
                               util::record::field("available0", &Versions::available0),
                               util::record::field("lastUpdated", &Versions::lastUpdated_));
  }

  version::Version latest0_;
  version::Version release0_;
  std::shared_ptr<const std::vector<version::Version>> available0_;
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
