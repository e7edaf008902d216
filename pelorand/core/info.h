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

namespace pelorand::core {

class Info {
 public:
  struct Developer {
    std::string id, name, url;
    friend bool operator==(const Developer&, const Developer&) = default;
    std::int32_t hashCode() const;
    std::string toString() const;
  };
  struct License {
    std::string name;
    std::optional<std::string> url, distribution, comments;
    friend bool operator==(const License&, const License&) = default;
    std::int32_t hashCode() const;
    std::string toString() const;
  };
  struct Scm {
    std::optional<std::string> url, connection, developerConnection;
    friend bool operator==(const Scm&, const Scm&) = default;
    std::int32_t hashCode() const;
    std::string toString() const;
  };

  Info(std::string description, std::string homePage, std::vector<Developer> developers,
       std::optional<Versions::DateTime> publication, std::optional<Scm> scm, std::vector<License> licenseInfo);

  // The older factory: licenses as (name, url) pairs, third; each becomes a License without
  // distribution and comments.
  static Info apply(std::string description, std::string homePage,
                    const std::vector<std::pair<std::string, std::optional<std::string>>>& licenses,
                    std::vector<Developer> developers, std::optional<Versions::DateTime> publication,
                    std::optional<Scm> scm);
  static const Info& empty();

  const std::string& description() const noexcept { return description_; }
  const std::string& homePage() const noexcept { return homePage_; }
  const std::vector<Developer>& developers() const noexcept { return developers_; }
  const std::optional<Versions::DateTime>& publication() const noexcept { return publication_; }
  const std::optional<Scm>& scm() const noexcept { return scm_; }
  const std::vector<License>& licenseInfo() const noexcept { return licenseInfo_; }

  friend bool operator==(const Info&, const Info&) = default;
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  std::string description_;
  std::string homePage_;
  std::vector<Developer> developers_;
  std::optional<Versions::DateTime> publication_;
  std::optional<Scm> scm_;
  std::vector<License> licenseInfo_;
};

}  // namespace pelorand::core
