#include "pelorand/core/info.h"

#include "pelorand/util/hashing.h"
#include "pelorand/util/text_form.h"

namespace pelorand::core {
namespace {
std::int32_t optionHash(const std::optional<std::string>& o) { return o ? util::hashing::ofString(*o) : 0; }
template <class T>
std::int32_t listHash(const std::vector<T>& v) {
  util::hashing::Ordered h;
  for (const auto& e : v) h.add(e.hashCode());
  return h.result();
}
}  // namespace

std::int32_t Info::Developer::hashCode() const {
  return util::hashing::Record("Developer").addString(id).addString(name).addString(url).result();
}
std::string Info::Developer::toString() const { return util::text::framed("Developer", {id, name, url}); }

std::int32_t Info::License::hashCode() const {
  return util::hashing::Record("License")
      .addString(name)
      .add(optionHash(url))
      .add(optionHash(distribution))
      .add(optionHash(comments))
      .result();
}
std::string Info::License::toString() const {
  return util::text::framed("License", {name, util::text::show(url), util::text::show(distribution), util::text::show(comments)});
}

std::int32_t Info::Scm::hashCode() const {
  return util::hashing::Record("Scm").add(optionHash(url)).add(optionHash(connection)).add(optionHash(developerConnection)).result();
}
std::string Info::Scm::toString() const {
  return util::text::framed("Scm", {util::text::show(url), util::text::show(connection), util::text::show(developerConnection)});
}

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
  for (const auto& [name, url] : licenses) licenseInfo.push_back(License{name, url, std::nullopt, std::nullopt});
  return Info(std::move(description), std::move(homePage), std::move(developers), publication, std::move(scm),
              std::move(licenseInfo));
}

const Info& Info::empty() {
  static const Info value{"", "", {}, std::nullopt, std::nullopt, {}};
  return value;
}

std::int32_t Info::hashCode() const {
  return util::hashing::Record("Info")
      .addString(description_)
      .addString(homePage_)
      .add(listHash(developers_))
      .add(publication_ ? publication_->hashCode() : 0)
      .add(scm_ ? scm_->hashCode() : 0)
      .add(listHash(licenseInfo_))
      .result();
}

std::string Info::toString() const {
  return util::text::framed("Info", {description_, homePage_, util::text::show(developers_), util::text::show(publication_),
                               util::text::show(scm_), util::text::show(licenseInfo_)});
}

}  // namespace pelorand::core
