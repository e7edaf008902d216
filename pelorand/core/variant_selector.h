// VariantSelector: what a dependency asks of a module — a configuration
// (`ConfigurationBased`) or attribute matchers over Gradle variants (`AttributesBased`),
// with the scoring of a variant and the translations between the two.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/variant_matcher.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

// A sum type of its two cases: equality, hash, text form and field view are the active case's.
class VariantSelector : public util::record::DeriveCases<VariantSelector> {
 public:
  using VariantMatcher = core::VariantMatcher;
  using Matchers = std::map<std::string, VariantMatcher>;
  using AttributeMap = std::map<std::string, std::string>;

  class AttributesBased;

  class ConfigurationBased : public util::record::Derive<ConfigurationBased> {
   public:
    explicit ConfigurationBased(Configuration configuration);
    const Configuration& configuration() const noexcept { return configuration_; }
    [[nodiscard]] std::optional<Configuration> asConfiguration() const { return configuration_; }
    bool isEmpty() const noexcept { return configuration_.value().empty(); }
    bool nonEmpty() const noexcept { return !isEmpty(); }
    // The configuration's text.
    std::string repr() const { return configuration_.value(); }
    // toString: "ConfigurationBased(" + the configuration's text form + ")".
    // The attribute selector asking a Gradle module for what this configuration asks of a
    // Maven module: "compile"/"default(compile)" -> library + Api; "runtime",
    // "default(runtime)", "default" -> library + Runtime; none otherwise.
    [[nodiscard]] std::optional<AttributesBased> equivalentAttributesSelector() const;

   private:
    friend util::record::Access;
    static constexpr auto fieldShape() {
      return util::record::shape("ConfigurationBased",
                                 util::record::field("configuration", &ConfigurationBased::configuration_))
          .withHash(util::record::ProductChain{});
    }
    // Every dependency built hashes its selector: the hash is worked out once, with the
    // selector.
    static constexpr auto recordShape() {
      return fieldShape().withHash([](const ConfigurationBased& c) { return c.hash_; });
    }
    Configuration configuration_;
    std::int32_t hash_;
  };

  class AttributesBased : public util::record::Derive<AttributesBased> {
   public:
    explicit AttributesBased(Matchers matchers);
    // The shared selector without matchers.
    static const AttributesBased& empty();

    const Matchers& matchers() const noexcept { return *m_; }
    [[nodiscard]] std::optional<Configuration> asConfiguration() const { return std::nullopt; }
    bool isEmpty() const noexcept { return m_->empty(); }
    bool nonEmpty() const noexcept { return !isEmpty(); }

    // None when an asked attribute is present and its matcher rejects the value; else
    // (asked attributes present, sum of their scores).
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> matches(const AttributeMap& attributes) const;
    // "compile" / "runtime" for a library with api-like / runtime-like usage, "import" for a
    // platform, none otherwise.
    [[nodiscard]] std::optional<Configuration> equivalentConfiguration() const;
    // An empty side gives the other side itself; else the right-hand matcher wins.
    AttributesBased operator+(const AttributesBased& other) const;
    // The pairs set in order (a later pair for a name wins); no pairs give this selector.
    AttributesBased addAttributes(const std::vector<std::pair<std::string, VariantMatcher>>& pairs) const;
    AttributesBased withMatchers(Matchers matchers) const { return AttributesBased(std::move(matchers)); }

    // "{ " + name=matcher repr, sorted by name, joined by ", " + " }".
    std::string repr() const;
    // `repr` when this thread's reprAsToString is on, else "AttributesBased(Map(...))"; from the
    // field list below.
    static bool reprAsToString();
    static void setReprAsToString(bool on);

    bool sameInstance(const AttributesBased& other) const noexcept { return m_ == other.m_; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      return util::record::shape("AttributesBased", util::record::field("matchers", [](const AttributesBased& a)
                                                                          -> const Matchers& { return *a.m_; }))
          .withEquality([](const AttributesBased& a, const AttributesBased& b) { return a.m_ == b.m_ || *a.m_ == *b.m_; })
          .withHash(util::record::ProductChain{})
          .withText([](const AttributesBased& a, const std::vector<std::string>& texts) {
            return reprAsToString() ? a.repr() : util::text::framed("AttributesBased", texts);
          });
    }
    std::shared_ptr<const Matchers> m_;
  };

  VariantSelector(ConfigurationBased c) : v_(std::move(c)) {}  // NOLINT: every case is a selector
  VariantSelector(AttributesBased a) : v_(std::move(a)) {}     // NOLINT

  // The shared configuration-based selector of the empty configuration.
  static const VariantSelector& emptyConfiguration();

  [[nodiscard]] std::optional<Configuration> asConfiguration() const;
  bool isEmpty() const noexcept;
  bool nonEmpty() const noexcept { return !isEmpty(); }
  std::string repr() const;

  const ConfigurationBased* configurationBased() const noexcept { return std::get_if<ConfigurationBased>(&v_); }
  const AttributesBased* attributesBased() const noexcept { return std::get_if<AttributesBased>(&v_); }

 private:
  friend util::record::Access;
  const auto& recordCases() const noexcept { return v_; }
  std::variant<ConfigurationBased, AttributesBased> v_;
};

inline VariantSelector::ConfigurationBased::ConfigurationBased(Configuration configuration)
    : configuration_(std::move(configuration)), hash_(util::record::hash(fieldShape(), *this)) {}

}  // namespace pelorand::core

template <>
struct std::hash<pelorand::core::VariantSelector> {
  std::size_t operator()(const pelorand::core::VariantSelector& s) const {
    return pelorand::util::hashing::spread(s.hashCode());
  }
};
PELORAND_RECORD_STD_HASH(pelorand::core::VariantSelector::AttributesBased)
PELORAND_RECORD_STD_HASH(pelorand::core::VariantSelector::ConfigurationBased)
