// Activation: the activation condition of a POM profile (property, operating-system and JDK
// rules) and `Activation::Os`, both as a rule and as the description of the running system.
// Nothing here reads the environment itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pelorand/version/version.h"
#include "pelorand/version/version_interval.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

class Activation : public util::record::Derive<Activation> {
 public:
  class Os {
   public:
    Os(std::optional<std::string> arch, std::set<std::string> families, std::optional<std::string> name,
       std::optional<std::string> version);

    static const std::set<std::string>& standardFamilies();
    static const std::set<std::string>& knownFamilies();
    static const Os& empty();

    // From "os.name", "os.arch", "os.version" (lower-cased) and "path.separator".
    static Os fromProperties(const std::map<std::string, std::string>& properties);
    // The family names of an OS name (taken as passed) and a path separator.
    static std::set<std::string> families(const std::string& name, const std::string& pathSeparator);

    const std::optional<std::string>& arch() const noexcept;
    const std::set<std::string>& families() const noexcept;
    const std::optional<std::string>& name() const noexcept;
    const std::optional<std::string>& version() const noexcept;

    // Lazy: lower-cased (en-US rules); an arch of "x86-64" reads as "x86_64".
    const std::optional<std::string>& archNormalized() const;
    const std::set<std::string>& familiesNormalized() const;
    const std::optional<std::string>& nameNormalized() const;
    const std::optional<std::string>& versionNormalized() const;

    bool isEmpty() const noexcept;
    // Whether this rule holds for the current OS (normalized values on both sides).
    bool isActive(const Os& current) const;
    // `current` is an already normalized architecture.
    bool archMatch(const std::optional<std::string>& current) const;

    // Field-wise over the raw fields.
    friend bool operator==(const Os& a, const Os& b);
    std::int32_t hashCode() const;
    std::string toString() const;
    static int productArity() noexcept;
    std::string productPrefix() const;
    util::record::Element productElement(int i) const;

    struct Data;

   private:
    std::shared_ptr<const Data> d_;
  };

  using Property = std::pair<std::string, std::optional<std::string>>;
  using Jdk = std::variant<version::VersionInterval, std::vector<version::Version>>;

  Activation(std::vector<Property> properties, Os os, std::optional<Jdk> jdk);
  static const Activation& empty();

  const std::vector<Property>& properties() const noexcept { return properties_; }
  const Os& os() const noexcept { return os_; }
  const std::optional<Jdk>& jdk() const noexcept { return jdk_; }

  bool isEmpty() const noexcept;
  // An empty activation is never active; otherwise every property rule, the OS rule and the
  // JDK rule must hold.
  bool isActive(const std::map<std::string, std::string>& currentProperties, const Os& currentOs,
                const std::optional<version::Version>& currentJdkVersion) const;

 private:
  friend util::record::Access;
  // The JDK condition: an interval (Left) or a list of versions (Right).
  static std::string jdkText(const std::optional<Jdk>& jdk);
  static std::int32_t jdkHash(const std::optional<Jdk>& jdk);
  static constexpr auto recordShape() {
    return util::record::shape("Activation", util::record::field("properties", &Activation::properties_),
                               util::record::field("os", &Activation::os_),
                               util::record::field("jdk", &Activation::jdk_)
                                   .text([](const std::optional<Jdk>& j) { return jdkText(j); })
                                   .hash([](const std::optional<Jdk>& j) { return jdkHash(j); }));
  }
  std::vector<Property> properties_;
  Os os_;
  std::optional<Jdk> jdk_;
};

}  // namespace pelorand::core
PELORAND_RECORD_STD_HASH(pelorand::core::Activation)
PELORAND_RECORD_STD_HASH(pelorand::core::Activation::Os)
