// Info: the descriptive part of a module's metadata (description, home page, developers,
// publication date, source control, licenses). Plain values; takes part in a project's
// equality, hash and text form, never in resolution.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/core/versions.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

// Each record here lists its fields once, in recordShape, and equality, hash and text form follow
// from that list. A new field must therefore be added to the shape as well, or two values that
// differ in it would still compare equal.
class Info : public util::record::Derive<Info> {
 public:
  // All three are plain strings, so a missing value can only be given as empty text: Developer(b,
  // Bob, ) has no url.
  struct Developer {
    std::string id, name, url;
    static constexpr auto recordShape() {
      return util::record::shape("Developer", util::record::field("id", &Developer::id),
                                 util::record::field("name", &Developer::name), util::record::field("url", &Developer::url));
    }
    PELORAND_RECORD_MEMBERS(Developer)
  };
  struct License {
    std::string name;
    // Absent and empty are different values: nullopt prints as None and is not equal to an
    // optional holding "".
    std::optional<std::string> url, distribution, comments;
    static constexpr auto recordShape() {
      return util::record::shape("License", util::record::field("name", &License::name),
                                 util::record::field("url", &License::url),
                                 util::record::field("distribution", &License::distribution),
                                 util::record::field("comments", &License::comments));
    }
    PELORAND_RECORD_MEMBERS(License)
  };
  // Each part may be missing on its own; with just the url "u" the text is Scm(Some(u), None,
  // None).
  struct Scm {
    std::optional<std::string> url, connection, developerConnection;
    static constexpr auto recordShape() {
      return util::record::shape("Scm", util::record::field("url", &Scm::url),
                                 util::record::field("connection", &Scm::connection),
                                 util::record::field("developerConnection", &Scm::developerConnection));
    }
    PELORAND_RECORD_MEMBERS(Scm)
  };

  // Arguments are taken by value, so a caller can move strings and lists in without copying them.
  Info(std::string description, std::string homePage, std::vector<Developer> developers,
       std::optional<Versions::DateTime> publication, std::optional<Scm> scm, std::vector<License> licenseInfo);

  // The older factory: licenses as (name, url) pairs, third; each becomes a License without
  // distribution and comments.
  static Info apply(std::string description, std::string homePage,
                    const std::vector<std::pair<std::string, std::optional<std::string>>>& licenses,
                    std::vector<Developer> developers, std::optional<Versions::DateTime> publication,
                    std::optional<Scm> scm);
  // Empty texts and lists, with no date and no source control. The reference is to one shared
  // object that lives until the process ends.
  static const Info& empty();

  const std::string& description() const noexcept { return description_; }
  const std::string& homePage() const noexcept { return homePage_; }
  const std::vector<Developer>& developers() const noexcept { return developers_; }
  // nullopt when no date was given; callers must check before reading it.
  const std::optional<Versions::DateTime>& publication() const noexcept { return publication_; }
  const std::optional<Scm>& scm() const noexcept { return scm_; }
  const std::vector<License>& licenseInfo() const noexcept { return licenseInfo_; }

 private:
  // The shape and the fields are private, so the record code needs this friendship to reach them.
  friend util::record::Access;
  // The order of the fields is the order in the text form, so moving one changes toString:
  // description and home page come first, licenses last.
  static constexpr auto recordShape() {
    return util::record::shape("Info", util::record::field("description", &Info::description_),
                               util::record::field("homePage", &Info::homePage_),
                               util::record::field("developers", &Info::developers_),
                               util::record::field("publication", &Info::publication_),
                               util::record::field("scm", &Info::scm_),
                               util::record::field("licenseInfo", &Info::licenseInfo_));
  }

  std::string description_;
  std::string homePage_;
  // Order counts in comparison: the same developers listed in another order make an unequal Info.
  std::vector<Developer> developers_;
  std::optional<Versions::DateTime> publication_;
  std::optional<Scm> scm_;
  std::vector<License> licenseInfo_;
};

}  // namespace pelorand::core
// These stand outside the namespace because a std::hash specialization cannot be declared inside
// pelorand::core. The nested records are types of their own, so each needs its own line.
PELORAND_RECORD_STD_HASH(pelorand::core::Info)
PELORAND_RECORD_STD_HASH(pelorand::core::Info::Developer)
PELORAND_RECORD_STD_HASH(pelorand::core::Info::License)
PELORAND_RECORD_STD_HASH(pelorand::core::Info::Scm)
