/*
 * Translates between configurations and Gradle attribute matchers, and scores a variant's
 * attributes against a selector. An AttributesBased keeps its matchers in an immutable shared map,
 * so copies are cheap and the merging methods build a new map instead of changing one. The
 * VariantSelector methods at the end forward to whichever case is active. The only state that
 * changes is a per-thread switch for the text form.
 */
#include "pelorand/core/variant_selector.h"

#include "pelorand/core/errors.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/hashing.h"

namespace pelorand::core {
namespace {

constexpr std::string_view kCategory = "org.gradle.category";
constexpr std::string_view kUsage = "org.gradle.usage";

// The result points into the map, so it must not outlive it; null means the name is not asked for.
const VariantMatcher* find(const VariantSelector::Matchers& m, std::string_view name) {
  auto it = m.find(std::string(name));
  return it == m.end() ? nullptr : &it->second;
}

// Compares matchers by equality and does not try them on values, so AnyOf({Api()}) is not found
// even though it accepts what Api accepts. A null matcher gives false, which lets callers pass the
// result of find unchecked.
bool isOneOf(const VariantMatcher* m, std::initializer_list<VariantMatcher> candidates) {
  if (!m) return false;
  for (const auto& c : candidates)
    if (*m == c) return true;
  return false;
}

bool apiLike(const VariantMatcher* u) {
  return isOneOf(u, {VariantMatcher::Equals("api"), VariantMatcher::Equals("java-api"),
                     VariantMatcher::Equals("kotlin-api"), VariantMatcher::EndsWith("-api"), VariantMatcher::Api()});
}
bool runtimeLike(const VariantMatcher* u) {
  return isOneOf(u, {VariantMatcher::Equals("runtime"), VariantMatcher::Equals("java-runtime"),
                     VariantMatcher::Equals("kotlin-runtime"), VariantMatcher::EndsWith("-runtime"),
                     VariantMatcher::Runtime()});
}

// Starts as false in each thread, and needs no locking because threads do not see each other's
// copy.
thread_local bool tReprAsToString = false;

}  // namespace

// ConfigurationBased

std::optional<VariantSelector::AttributesBased> VariantSelector::ConfigurationBased::equivalentAttributesSelector()
    const {
  const std::string& c = configuration_.value();
  auto library = [](const VariantMatcher& usage) {
    return AttributesBased(Matchers{{std::string(kCategory), VariantMatcher::Equals("library")},
                                    {std::string(kUsage), usage}});
  };
  if (c == "compile" || c == "default(compile)") return library(VariantMatcher::Api());
  // "default" comes back from equivalentConfiguration as "runtime", so a round trip does not keep
  // the original name.
  if (c == "runtime" || c == "default(runtime)" || c == "default") return library(VariantMatcher::Runtime());
  return std::nullopt;
}

// AttributesBased

VariantSelector::AttributesBased::AttributesBased(Matchers matchers)
    : m_(std::make_shared<const Matchers>(std::move(matchers))) {}

const VariantSelector::AttributesBased& VariantSelector::AttributesBased::empty() {
  static const os::NeverDestroyed<AttributesBased> value(Matchers{});
  return *value;
}

std::optional<std::pair<std::int32_t, std::int32_t>> VariantSelector::AttributesBased::matches(
    const AttributeMap& attributes) const {
  std::int32_t matched = 0;
  // Summed as unsigned so that an overflow wraps; signed overflow would be undefined behaviour.
  std::uint32_t score = 0;
  for (const auto& [name, matcher] : *m_) {
    auto it = attributes.find(name);
    // An attribute the variant does not carry neither counts nor rejects. A library and Api
    // selector gives (1, 0) for a variant with only the category, and (0, 0) for one with no
    // attributes.
    if (it == attributes.end()) continue;
    auto s = matcher.matches(it->second);
    if (!s) return std::nullopt;
    ++matched;
    score += static_cast<std::uint32_t>(*s);
  }
  return std::pair(matched, static_cast<std::int32_t>(score));
}

std::optional<Configuration> VariantSelector::AttributesBased::equivalentConfiguration() const {
  const VariantMatcher* category = find(*m_, kCategory);
  if (!category) return std::nullopt;
  if (*category == VariantMatcher::Equals("library")) {
    const VariantMatcher* usage = find(*m_, kUsage);
    if (apiLike(usage)) return Configuration::compile();
    if (runtimeLike(usage)) return Configuration::runtime();
    return std::nullopt;
  }
  // The usage is not looked at for a platform, so a platform with usage Api still gives import.
  if (*category == VariantMatcher::Equals("platform")) return Configuration::import();
  return std::nullopt;
}

VariantSelector::AttributesBased VariantSelector::AttributesBased::operator+(const AttributesBased& other) const {
  // Returning an operand as it is keeps its shared map, which sameInstance can observe. When both
  // sides are empty, the right one is returned.
  if (m_->empty()) return other;
  if (other.m_->empty()) return *this;
  Matchers merged = *m_;
  for (const auto& [name, matcher] : *other.m_) merged.insert_or_assign(name, matcher);
  return AttributesBased(std::move(merged));
}

VariantSelector::AttributesBased VariantSelector::AttributesBased::addAttributes(
    const std::vector<std::pair<std::string, VariantMatcher>>& pairs) const {
  if (pairs.empty()) return *this;
  Matchers merged = *m_;
  for (const auto& [name, matcher] : pairs) merged.insert_or_assign(name, matcher);
  return AttributesBased(std::move(merged));
}

std::string VariantSelector::AttributesBased::repr() const {
  // The opening and closing texts each bring a space, so an empty map prints two spaces between
  // the braces.
  std::string out = "{ ";
  bool first = true;
  for (const auto& [name, matcher] : *m_) {  // the map is ordered by name
    if (!first) out += ", ";
    first = false;
    out += name;
    out += '=';
    out += matcher.repr();
  }
  return out + " }";
}

bool VariantSelector::AttributesBased::reprAsToString() { return tReprAsToString; }
void VariantSelector::AttributesBased::setReprAsToString(bool on) { tReprAsToString = on; }

// VariantSelector

const VariantSelector& VariantSelector::emptyConfiguration() {
  static const os::NeverDestroyed<VariantSelector> value({ConfigurationBased(Configuration::empty())});
  return *value;
}

std::optional<Configuration> VariantSelector::asConfiguration() const {
  // The generic lambda is compiled for both cases, so a new case must offer a method of the same
  // name; the same holds for the two forwarders below.
  return visitCase([](const auto& v) { return v.asConfiguration(); });
}
bool VariantSelector::isEmpty() const noexcept {
  return visitCase([](const auto& v) { return v.isEmpty(); });
}
std::string VariantSelector::repr() const {
  return visitCase([](const auto& v) { return v.repr(); });
}

}  // namespace pelorand::core
