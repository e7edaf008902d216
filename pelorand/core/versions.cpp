#include "pelorand/core/versions.h"

namespace pelorand::core {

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

}  // namespace pelorand::core
