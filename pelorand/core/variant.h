// Variant: the key under which a project files its dependencies and publications — a
// configuration (Maven scopes, Ivy configurations) or the name of a Gradle variant — and
// VariantPublication, one file that a Gradle variant publishes.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "pelorand/core/coordinates.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

// A sum type of its two cases: equality, hash, text form and field view are the active case's.
class Variant : public util::record::DeriveCases<Variant> {
 public:
  class Configuration : public util::record::Derive<Configuration> {
   public:
    explicit Configuration(core::Configuration configuration) : configuration_(std::move(configuration)) {}
    const core::Configuration& configuration() const noexcept { return configuration_; }
    [[nodiscard]] std::optional<core::Configuration> asConfiguration() const { return configuration_; }
    bool isEmpty() const noexcept { return configuration_.value().empty(); }
    friend auto operator<=>(const Configuration& a, const Configuration& b) {
      return a.configuration_ <=> b.configuration_;
    }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      return util::record::shape("Configuration", util::record::field("configuration", &Configuration::configuration_))
          .withHash(util::record::ProductChain{});
    }
    core::Configuration configuration_;
  };

  class Attributes : public util::record::Derive<Attributes> {
   public:
    explicit Attributes(std::string variantName) : variantName_(std::move(variantName)) {}
    const std::string& variantName() const noexcept { return variantName_; }
    [[nodiscard]] std::optional<core::Configuration> asConfiguration() const { return std::nullopt; }
    bool isEmpty() const noexcept { return variantName_.empty(); }
    // By variant name, character code order.
    friend std::strong_ordering operator<=>(const Attributes& a, const Attributes& b) noexcept {
      return a.variantName_.compare(b.variantName_) <=> 0;
    }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      return util::record::shape("Attributes", util::record::field("variantName", &Attributes::variantName_))
          .withHash(util::record::ProductChain{});
    }
    std::string variantName_;
  };

  Variant(Configuration c) : v_(std::move(c)) {}  // NOLINT: every case is a Variant
  Variant(Attributes a) : v_(std::move(a)) {}     // NOLINT

  // The shared Variant::Configuration of the empty configuration.
  static const Variant& emptyConfiguration();

  [[nodiscard]] std::optional<core::Configuration> asConfiguration() const;
  bool isEmpty() const noexcept;
  const Configuration* configuration() const noexcept { return std::get_if<Configuration>(&v_); }
  const Attributes* attributes() const noexcept { return std::get_if<Attributes>(&v_); }

  // Configurations before Gradle variants, then by text.
  friend std::strong_ordering operator<=>(const Variant& a, const Variant& b) noexcept;

 private:
  friend util::record::Access;
  const auto& recordCases() const noexcept { return v_; }
  std::variant<Configuration, Attributes> v_;
};

class VariantPublication : public util::record::Derive<VariantPublication> {
 public:
  VariantPublication(std::string name, std::string url) : name_(std::move(name)), url_(std::move(url)) {}
  const std::string& name() const noexcept { return name_; }
  const std::string& url() const noexcept { return url_; }
  friend auto operator<=>(const VariantPublication& a, const VariantPublication& b) {
    if (auto c = a.name_ <=> b.name_; c != 0) return c;
    return a.url_ <=> b.url_;
  }

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    return util::record::shape("VariantPublication", util::record::field("name", &VariantPublication::name_),
                               util::record::field("url", &VariantPublication::url_))
        .withHash(util::record::ProductChain{});
  }
  std::string name_;
  std::string url_;
};

}  // namespace pelorand::core

template <>
struct std::hash<pelorand::core::Variant> {
  std::size_t operator()(const pelorand::core::Variant& v) const noexcept {
    return pelorand::util::hashing::spread(v.hashCode());
  }
};
PELORAND_RECORD_STD_HASH(pelorand::core::Variant::Configuration)
PELORAND_RECORD_STD_HASH(pelorand::core::Variant::Attributes)
PELORAND_RECORD_STD_HASH(pelorand::core::VariantPublication)
