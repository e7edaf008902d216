/*
 * Keeps a project's fields in one heap record that handles share, and works out everything else
 * from it. Construction from fields makes a new record; the with methods copy the fields, change
 * one and construct again, so a record's fields stay as built and its lazily derived values stay
 * valid. Equality, hash, text and the product methods go through a single list of fields, kShape.
 * Variant selection and the relocation check read the same record and keep nothing between calls.
 */
#include "pelorand/core/project.h"

#include <algorithm>

#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

// Handles hold this as const, so the fields cannot change after a value has been derived from
// them.
struct Project::Data {
  Fields fields;
  // One record's derived values; never carried into copies.
  util::Lazy<Orders::Closure> allConfigurations;
  util::Lazy<std::map<Variant::Attributes, Configuration>> depMgmtEquivalentConfigurations;
  util::Lazy<std::int32_t> hashCode;

  explicit Data(Fields f) : fields(std::move(f)) {}
};

namespace {

constexpr std::string_view kCategory = "org.gradle.category";

// The eighteen fields, all with the general hash and text rules.
constexpr auto kShape = util::record::shape(
    "Project", PELORAND_FIELD(module), PELORAND_FIELD(version0), PELORAND_FIELD(dependencies0),
    PELORAND_FIELD(configurations), PELORAND_FIELD(parent0), PELORAND_FIELD(dependencyManagement0),
    PELORAND_FIELD(properties), PELORAND_FIELD(profiles), PELORAND_FIELD(versions), PELORAND_FIELD(snapshotVersioning),
    PELORAND_FIELD(packagingOpt), PELORAND_FIELD(relocated), PELORAND_FIELD(actualVersionOpt0),
    PELORAND_FIELD(publications0), PELORAND_FIELD(info), PELORAND_FIELD(overrides), PELORAND_FIELD(variants),
    PELORAND_FIELD(variantPublications));

// Takes the list by value, so the sort works on a copy and the caller's list keeps its order.
std::vector<Variant::Attributes> sortedNames(std::vector<Variant::Attributes> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Allocates a record on each call, whereas copying a Project copies the pointer and so shares the
// record together with its derived values.
Project::Project(Fields fields) : d_(std::make_shared<const Data>(std::move(fields))) {}

Project Project::apply(Module module, const std::string& version,
                       const std::vector<std::pair<Configuration, Dependency>>& dependencies,
                       Configurations configurations, const std::optional<std::pair<Module, std::string>>& parent,
                       const std::vector<std::pair<Configuration, Dependency>>& dependencyManagement,
                       Properties properties, std::vector<Profile> profiles, std::optional<Versions> versions,
                       std::optional<SnapshotVersioning> snapshotVersioning, std::optional<Type> packagingOpt,
                       bool relocated, const std::optional<std::string>& actualVersionOpt,
                       const std::vector<std::pair<Configuration, Publication>>& publications, Info info) {
  // Rewraps each configuration tag as a Variant::Configuration, keeping order and duplicates. The
  // value type is read through decltype, which does not run list.front(), so an empty list simply
  // gives an empty result.
  auto tagged = [](const auto& list) {
    std::vector<std::pair<Variant, std::decay_t<decltype(list.front().second)>>> out;
    out.reserve(list.size());
    for (const auto& [config, value] : list) out.emplace_back(Variant::Configuration(config), value);
    return out;
  };
  std::optional<Parent> parent0;
  if (parent) parent0.emplace(parent->first, Version(parent->second));
  std::optional<Version> actual;
  if (actualVersionOpt) actual.emplace(*actualVersionOpt);
  return Project(Fields{.module = std::move(module),
                        .version0 = Version(version),
                        .dependencies0 = tagged(dependencies),
                        .configurations = std::move(configurations),
                        .parent0 = std::move(parent0),
                        .dependencyManagement0 = tagged(dependencyManagement),
                        .properties = std::move(properties),
                        .profiles = std::move(profiles),
                        .versions = std::move(versions),
                        .snapshotVersioning = std::move(snapshotVersioning),
                        .packagingOpt = std::move(packagingOpt),
                        .relocated = relocated,
                        .actualVersionOpt0 = std::move(actual),
                        .publications0 = tagged(publications),
                        .info = std::move(info),
                        .overrides = Overrides::empty0()});
}

const Project::Fields& Project::fields() const noexcept { return d_->fields; }

// The reference points into the shared record and stays valid as long as some handle to that
// record lives.
const Project::Version& Project::actualVersion0() const noexcept {
  return fields().actualVersionOpt0 ? *fields().actualVersionOpt0 : fields().version0;
}

template <class F>
Project Project::changed(F&& change) const {
  // Other handles may share this record, so the change is made on a copy. The whole set of fields
  // is copied each time: three chained with calls make three full copies.
  Fields f = d_->fields;
  std::forward<F>(change)(f);
  return Project(std::move(f));
}

Project Project::withModule(Module module) const {
  return changed([&](Fields& f) { f.module = std::move(module); });
}
Project Project::withVersion0(Version version0) const {
  return changed([&](Fields& f) { f.version0 = std::move(version0); });
}
Project Project::withDependencies0(Dependencies dependencies0) const {
  return changed([&](Fields& f) { f.dependencies0 = std::move(dependencies0); });
}
Project Project::withConfigurations(Configurations configurations) const {
  return changed([&](Fields& f) { f.configurations = std::move(configurations); });
}
Project Project::withDependencyManagement0(Dependencies dependencyManagement0) const {
  return changed([&](Fields& f) { f.dependencyManagement0 = std::move(dependencyManagement0); });
}
Project Project::withProperties(Properties properties) const {
  return changed([&](Fields& f) { f.properties = std::move(properties); });
}
Project Project::withSnapshotVersioning(std::optional<SnapshotVersioning> snapshotVersioning) const {
  return changed([&](Fields& f) { f.snapshotVersioning = std::move(snapshotVersioning); });
}
Project Project::withPackagingOpt(std::optional<Type> packagingOpt) const {
  return changed([&](Fields& f) { f.packagingOpt = std::move(packagingOpt); });
}
Project Project::withActualVersionOpt0(std::optional<Version> actualVersionOpt0) const {
  return changed([&](Fields& f) { f.actualVersionOpt0 = std::move(actualVersionOpt0); });
}
Project Project::withOverrides(Overrides overrides) const {
  return changed([&](Fields& f) { f.overrides = std::move(overrides); });
}
Project Project::withVariants(Variants variants) const {
  return changed([&](Fields& f) { f.variants = std::move(variants); });
}
Project Project::withVariantPublications(VariantPublications variantPublications) const {
  return changed([&](Fields& f) { f.variantPublications = std::move(variantPublications); });
}

const Orders::Closure& Project::allConfigurations() const {
  // A project made by withConfigurations has its own empty Lazy, so it cannot pick up the closure
  // of the project it came from.
  return d_->allConfigurations.get([this] { return Orders::allConfigurations0(fields().configurations); });
}

const std::map<Variant::Attributes, Configuration>& Project::depMgmtEquivalentConfigurations() const {
  return d_->depMgmtEquivalentConfigurations.get([this] {
    std::map<Variant::Attributes, Configuration> out;
    for (const auto& [variant, attributes] : fields().variants) {
      VariantSelector::Matchers matchers;
      for (const auto& [name, value] : attributes) {
        // The matcher comes back with an attribute name, and the test below uses that name instead
        // of the stored one. Binding by value lets the matcher be replaced and both parts be
        // moved.
        auto [attribute, matcher] = VariantMatcher::fromString(name, value);
        // A variant with category platform and usage java-api is thus looked up as a library with
        // that usage and gets "compile", the same as a real library variant.
        if (attribute == kCategory && matcher == VariantMatcher::Equals("platform")) {
          matcher = VariantMatcher::Equals("library");
        }
        // If two stored names give the same attribute, the later one in key order replaces the
        // earlier.
        matchers.insert_or_assign(std::move(attribute), std::move(matcher));
      }
      if (auto config = VariantSelector::AttributesBased(std::move(matchers)).equivalentConfiguration()) {
        out.emplace(variant, *config);
      }
    }
    return out;
  });
}

// Scores the variants, retries at most once with another category if none matched, then returns
// the variant that holds the top score alone. An error carries the selector used last, which after
// a retry is the platform one.
std::expected<Variant::Attributes, VariantError> Project::variantFor(
    const VariantSelector::AttributesBased& attributes) const {
  using Score = std::pair<std::int32_t, std::int32_t>;
  const Fields& f = fields();
  auto retained = [&f](const VariantSelector::AttributesBased& selector) {
    std::vector<std::pair<Variant::Attributes, Score>> out;
    for (const auto& [variant, map] : f.variants) {
      // No score means the variant does not match and drops out; a low score still keeps it in the
      // running.
      if (auto score = selector.matches(map)) out.emplace_back(variant, *score);
    }
    return out;
  };
  auto candidates = [&f](const std::vector<Variant::Attributes>& names) {
    VariantError::Candidates out;
    // The lookup with at finds its key, since both callers pass names taken from f.variants.
    for (const auto& name : sortedNames(names)) out.emplace_back(name, f.variants.at(name));
    return out;
  };

  VariantSelector::AttributesBased selector = attributes;
  auto found = retained(selector);
  if (found.empty()) {
    // A project counts as a BOM here when it has variants, no dependencies of its own, and
    // something managed: either dependency management entries or overrides.
    const bool moduleBasedBom = f.dependencies0.empty() &&
                                (!f.dependencyManagement0.empty() || f.overrides.nonEmpty()) && !f.variants.empty();
    auto category = attributes.matchers().find(std::string(kCategory));
    // The matcher must equal Equals("library") exactly. An AnyOf that includes "library" is a
    // different matcher and starts no retry.
    if (moduleBasedBom && category != attributes.matchers().end() &&
        category->second == VariantMatcher::Equals("library")) {
      // The new matcher takes the place of the library one, while the other asked attributes stay
      // as they were and must still match.
      selector = attributes.addAttributes({{std::string(kCategory), VariantMatcher::Equals("platform")}});
      found = retained(selector);
    }
  }
  // Reached with nothing found both when the retry failed and when there was none; the error then
  // lists the project's variants in sorted order.
  if (found.empty()) {
    std::vector<Variant::Attributes> all;
    for (const auto& [variant, map] : f.variants) all.push_back(variant);
    return std::unexpected(VariantError::NoVariantFound(f.module, actualVersion0(), selector, candidates(all)));
  }
  // found has at least one entry from here on, so front is valid. Scores compare by their first
  // number and then by the second: (2, 1) beats (1, 9).
  Score best = found.front().second;
  for (const auto& [variant, score] : found) best = std::max(best, score);
  std::vector<Variant::Attributes> winners;
  for (const auto& [variant, score] : found) {
    if (score == best) winners.push_back(variant);
  }
  // A tie is an error, not a choice by order; variants with a lower score are left out of its
  // list.
  if (winners.size() == 1) return winners.front();
  return std::unexpected(VariantError::FoundTooManyVariants(f.module, actualVersion0(), selector, candidates(winners)));
}

std::optional<Dependency> Project::isRelocatedVariant(const Variant::Attributes& variant) const {
  const Fields& f = fields();
  auto it = f.variants.find(variant);
  if (it == f.variants.end()) return std::nullopt;
  auto marker = it->second.find("$relocated");
  // The comparison is exact, so a marker of "TRUE" does not count.
  if (marker == it->second.end() || marker->second != "true") return std::nullopt;
  // Comparing whole Variant values keeps a configuration tag apart from a Gradle variant of the
  // same name.
  const Variant wanted(variant);
  std::optional<Dependency> first;
  int kept = 0;
  for (const auto& [tag, dependency] : f.dependencies0) {
    if (!(tag == wanted)) continue;
    if (++kept == 2) return std::nullopt;  // the rest of the list is not examined
    first = dependency;
  }
  // Still empty when no dependency carries the variant's tag.
  return first;
}

// Handles to the same record are equal without looking at the fields. Otherwise the fields in
// kShape decide, and lists must agree in order as well.
bool operator==(const Project& a, const Project& b) {
  return a.d_ == b.d_ || util::record::fieldsEqual(kShape, a.d_->fields, b.d_->fields);
}

// Uses the same kShape as equality, so equal projects get equal hashes. A field missing from
// kShape would be ignored by both, and by the text.
std::int32_t Project::hashCode() const {
  return d_->hashCode.get([this] { return util::record::fieldsHash(kShape, fields()); });
}

std::string Project::toString() const { return util::record::text(kShape, fields()); }

// Taken from the shape, so it follows the list of fields; productElement reads the same shape by
// index.
int Project::productArity() noexcept { return decltype(kShape)::kArity; }
std::string Project::productPrefix() const { return util::record::prefix(kShape, fields()); }
util::record::Element Project::productElement(int i) const { return util::record::element(kShape, fields(), i); }

}  // namespace pelorand::core
