/*
 * Builds Info values by taking over the arguments, converts the older license pairs into License
 * records, and keeps one shared empty value.
 */
#include "pelorand/core/info.h"

#include "pelorand/os/never_destroyed.h"

namespace pelorand::core {

Info::Info(std::string description, std::string homePage, std::vector<Developer> developers,
           std::optional<Versions::DateTime> publication, std::optional<Scm> scm, std::vector<License> licenseInfo)
    : description_(std::move(description)),
      homePage_(std::move(homePage)),
      developers_(std::move(developers)),
      publication_(publication),
      scm_(std::move(scm)),
      licenseInfo_(std::move(licenseInfo)) {}

Info Info::apply(std::string description, std::string homePage,
                 const std::vector<std::pair<std::string, std::optional<std::string>>>& licenses,
                 std::vector<Developer> developers, std::optional<Versions::DateTime> publication,
                 std::optional<Scm> scm) {
  std::vector<License> licenseInfo;
  licenseInfo.reserve(licenses.size());
  // The pairs are copied, as the list is const: ("MIT", nullopt) becomes a License with that name
  // and three absent fields.
  for (const auto& [name, url] : licenses) licenseInfo.push_back(License{name, url, std::nullopt, std::nullopt});
  return Info(std::move(description), std::move(homePage), std::move(developers), publication, std::move(scm),
              std::move(licenseInfo));
}

const Info& Info::empty() {
  // Created on the first call and never destroyed, so the returned reference stays valid even
  // while other statics are being torn down at exit.
  static const os::NeverDestroyed<Info> value({"", "", {}, std::nullopt, std::nullopt, {}});
  return *value;
}

}  // namespace pelorand::core
