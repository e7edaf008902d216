// VariantMatcher: the test that an attribute selector applies to one attribute value of a
// Gradle variant, with a score (Api, Runtime, Equals, EndsWith, MinimumVersion, AnyOf), and
// `fromString`, which reads a requested attribute written as text: "|" separates
// alternatives, a backslash keeps the next character from separating, and a final "!" on
// the name takes the value literally.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelorand/version/version.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

class VariantMatcher {
 public:
  enum class Kind { Api, Runtime, Equals, EndsWith, MinimumVersion, AnyOf };

  // "api" or ending with "-api" / "runtime" or ending with "-runtime"; one value each.
  static const VariantMatcher& Api();
  static const VariantMatcher& Runtime();
  static VariantMatcher Equals(std::string value);
  static VariantMatcher EndsWith(std::string suffix);
  // Accepts a value whose version orders at or above the minimum.
  static VariantMatcher MinimumVersion(version::Version minimumVersion);
  // The first accepting alternative i of n decides, with the score n - 1 - i.
  static VariantMatcher AnyOf(std::vector<VariantMatcher> matchers);

  Kind kind() const noexcept;
  // The field of Equals / EndsWith; empty for the other kinds.
  const std::string& value() const noexcept;
  const std::string& suffix() const noexcept { return value(); }
  // The field of MinimumVersion; none for the other kinds.
  const std::optional<version::Version>& minimumVersion() const noexcept;
  // The alternatives of AnyOf; empty for the other kinds.
  const std::vector<VariantMatcher>& matchers() const noexcept;

  // A score when the value is accepted, none when it is rejected.
  [[nodiscard]] std::optional<std::int32_t> matches(std::string_view value) const;
  // The text for messages: "api", "runtime", the value, "*" + suffix, ">= " + version,
  // alternatives joined by " | ".
  std::string repr() const;
  // The record text form: "Api", "Equals(x)", "MinimumVersion(Version(17))", "AnyOf(List(...))".
  std::string toString() const;

  friend bool operator==(const VariantMatcher& a, const VariantMatcher& b);
  std::int32_t hashCode() const;

  // The field view of the case: Api and Runtime have no fields, the others one.
  int productArity() const noexcept;
  util::record::Element productElement(int i) const;
  std::string productPrefix() const;
  util::record::Rules recordRules() const;

  // One requested attribute read into (attribute name, matcher); never fails.
  static std::pair<std::string, VariantMatcher> fromString(std::string_view name, std::string_view value);

  struct Node;

 private:
  explicit VariantMatcher(std::shared_ptr<const Node> n) : n_(std::move(n)) {}
  std::shared_ptr<const Node> n_;
};

}  // namespace pelorand::core

PELORAND_RECORD_STD_HASH(pelorand::core::VariantMatcher)
