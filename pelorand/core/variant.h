// Variant: the key under which a project files its dependencies and publications — a
// configuration (Maven scopes, Ivy configurations) or the name of a Gradle variant — and
// VariantPublication, one file that a Gradle variant publishes.
#pragma once

#include <any>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "pelorand/core/coordinates.h"

namespace pelorand::core {

class Variant {
 public:
  class Configuration {
   public:
    explicit Configuration(core::Configuration configuration) : configuration_(std::move(configuration)) {}
    const core::Configuration& configuration() const noexcept { return configuration_; }
    [[nodiscard]] std::optional<core::Configuration> asConfiguration() const { return configuration_; }
    bool isEmpty() const noexcept { return configuration_.value().empty(); }
    friend bool operator==(const Configuration&, const Configuration&) = default;
    friend auto operator<=>(const Configuration&, const Configuration&) = default;
    std::int32_t hashCode() const noexcept;
    // "Configuration(" + the configuration's text form + ")"
    std::string toString() const { return "Configuration(" + configuration_.toString() + ")"; }
    int productArity() const noexcept { return 1; }
    std::any productElement(int i) const;
    std::string productPrefix() const { return "Configuration"; }

   private:
    core::Configuration configuration_;
  };

  class Attributes {
   public:
    explicit Attributes(std::string variantName) : variantName_(std::move(variantName)) {}
    const std::string& variantName() const noexcept { return variantName_; }
    [[nodiscard]] std::optional<core::Configuration> asConfiguration() const { return std::nullopt; }
    bool isEmpty() const noexcept { return variantName_.empty(); }
    friend bool operator==(const Attributes&, const Attributes&) = default;
    // By variant name, character code order.
    friend std::strong_ordering operator<=>(const Attributes& a, const Attributes& b) noexcept {
      return a.variantName_.compare(b.variantName_) <=> 0;
    }
    std::int32_t hashCode() const noexcept;
    // "Attributes(" + variantName + ")"
    std::string toString() const { return "Attributes(" + variantName_ + ")"; }
    int productArity() const noexcept { return 1; }
    std::any productElement(int i) const;
    std::string productPrefix() const { return "Attributes"; }

   private:
    std::string variantName_;
  };

  Variant(Configuration c) : v_(std::move(c)) {}  // NOLINT: every case is a Variant
  Variant(Attributes a) : v_(std::move(a)) {}     // NOLINT

  // The shared Variant::Configuration of the empty configuration.
  static const Variant& emptyConfiguration();

  std::optional<core::Configuration> asConfiguration() const;
  bool isEmpty() const noexcept;
  const Configuration* configuration() const noexcept { return std::get_if<Configuration>(&v_); }
  const Attributes* attributes() const noexcept { return std::get_if<Attributes>(&v_); }

  friend bool operator==(const Variant&, const Variant&) = default;
  // Configurations before Gradle variants, then by text.
  friend std::strong_ordering operator<=>(const Variant& a, const Variant& b) noexcept;
  std::int32_t hashCode() const noexcept;
  std::string toString() const;

 private:
  std::variant<Configuration, Attributes> v_;
};

class VariantPublication {
 public:
  VariantPublication(std::string name, std::string url) : name_(std::move(name)), url_(std::move(url)) {}
  const std::string& name() const noexcept { return name_; }
  const std::string& url() const noexcept { return url_; }
  friend bool operator==(const VariantPublication&, const VariantPublication&) = default;
  friend auto operator<=>(const VariantPublication&, const VariantPublication&) = default;
  std::int32_t hashCode() const noexcept;
  // "VariantPublication(" + name + ", " + url + ")"
  std::string toString() const { return "VariantPublication(" + name_ + ", " + url_ + ")"; }
  int productArity() const noexcept { return 2; }
  std::any productElement(int i) const;
  std::string productPrefix() const { return "VariantPublication"; }

 private:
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
template <>
struct std::hash<pelorand::core::Variant::Attributes> {
  std::size_t operator()(const pelorand::core::Variant::Attributes& v) const noexcept {
    return pelorand::util::hashing::spread(v.hashCode());
  }
};
template <>
struct std::hash<pelorand::core::VariantPublication> {
  std::size_t operator()(const pelorand::core::VariantPublication& v) const noexcept {
    return pelorand::util::hashing::spread(v.hashCode());
  }
};
