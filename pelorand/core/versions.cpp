#include "pelorand/core/versions.h"

#include "pelorand/util/hashing.h"
#include "pelorand/util/text_form.h"

namespace pelorand::core {
namespace {

std::int32_t versionHash(const version::Version& v) { return util::hashing::ofString(v.repr()); }
std::int32_t dateHash(const std::optional<Versions::DateTime>& d) { return d ? d->hashCode() : 0; }

}  // namespace

Versions::Versions(version::Version latest0, version::Version release0, std::vector<version::Version> available0,
                   std::optional<DateTime> lastUpdated)
    : latest0_(std::move(latest0)),
      release0_(std::move(release0)),
      available0_(std::move(available0)),
      lastUpdated_(lastUpdated) {}

const Versions& Versions::empty() {
  static const Versions value{version::Version(), version::Version(), {}, std::nullopt};
  return value;
}

std::int32_t Versions::hashCode() const {
  util::hashing::Ordered available;
  for (const auto& v : available0_) available.add(versionHash(v));
  return util::hashing::Record("Versions")
      .add(versionHash(latest0_))
      .add(versionHash(release0_))
      .add(available.result())
      .add(dateHash(lastUpdated_))
      .result();
}

std::string Versions::toString() const {
  return util::text::framed("Versions",
                      {latest0_.toString(), release0_.toString(), util::text::show(available0_), util::text::show(lastUpdated_)});
}

std::int32_t SnapshotVersion::hashCode() const {
  return util::hashing::Record("SnapshotVersion")
      .add(classifier.hashCode())
      .add(extension.hashCode())
      .add(versionHash(value0))
      .add(dateHash(updated))
      .result();
}

std::string SnapshotVersion::toString() const {
  return util::text::framed("SnapshotVersion",
                      {classifier.toString(), extension.toString(), value0.toString(), util::text::show(updated)});
}

std::int32_t SnapshotVersioning::hashCode() const {
  util::hashing::Ordered entries;
  for (const auto& e : snapshotVersions) entries.add(e.hashCode());
  return util::hashing::Record("SnapshotVersioning")
      .add(module.hashCode())
      .add(versionHash(version0))
      .add(versionHash(latest0))
      .add(versionHash(release0))
      .addString(timestamp)
      .add(buildNumber ? *buildNumber : 0)
      .add(localCopy ? util::hashing::ofBool(*localCopy) : 0)
      .add(dateHash(lastUpdated))
      .add(entries.result())
      .result();
}

std::string SnapshotVersioning::toString() const {
  return util::text::framed("SnapshotVersioning",
                      {module.repr(), version0.toString(), latest0.toString(), release0.toString(), timestamp,
                       util::text::show(buildNumber), util::text::show(localCopy), util::text::show(lastUpdated),
                       util::text::show(snapshotVersions)});
}

}  // namespace pelorand::core
