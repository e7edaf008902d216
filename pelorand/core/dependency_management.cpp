/*
 * Implements the keys and values of dependency management and merges tables of them. A key names a
 * module with its type and classifier; its values hold what is managed for it. In each merge the
 * first entry for a key stays, and a later one is either ignored or, with composeValues, used to
 * fill gaps through `orElse`, so the order of maps and entries matters. The mapping methods return
 * the receiver's value when the function changes nothing.
 */
#include "pelorand/core/dependency_management.h"

#include <algorithm>

#include "pelorand/core/dependency.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand::core {

using Key = DependencyManagement::Key;
using Values = DependencyManagement::Values;

// Key

Key Key::from(const Dependency& dependency) { return dependency.depManagementKey(); }

// Calls `f` once on each of the four texts and builds new coordinates only if at least one text
// changed.
Key Key::map(const TextFunction& f) const {
  std::string o = f(organization_.value());
  std::string n = f(name_.value());
  std::string t = f(type_.value());
  std::string c = f(classifier_.value());
  if (o == organization_.value() && n == name_.value() && t == type_.value() && c == classifier_.value()) return *this;
  return Key(Organization(std::move(o)), ModuleName(std::move(n)), Type(std::move(t)), Classifier(std::move(c)));
}

// Carries organization and name with no attributes. Type and classifier don't fit in a module;
// fakeDependency puts them into the publication.
Module Key::fakeModule() const { return Module::apply(organization_, name_, {}); }

// Values

Values::Values(Configuration config, version::VersionConstraint versionConstraint,
               MinimizedExclusions minimizedExclusions, bool optional, bool global)
    : config_(std::move(config)),
      versionConstraint_(std::move(versionConstraint)),
      minimizedExclusions_(std::move(minimizedExclusions)),
      optional_(optional),
      global_(global) {}

const Values& Values::empty() {
  static const os::NeverDestroyed<Values> value(
      {Configuration::empty(), version::VersionConstraint::empty0(), MinimizedExclusions::zero(), false, false});
  return *value;
}

Values Values::apply(Configuration config, version::VersionConstraint versionConstraint,
                     MinimizedExclusions minimizedExclusions, bool optional) {
  // The global flag starts out false here; withGlobal turns it on.
  return Values(std::move(config), std::move(versionConstraint), std::move(minimizedExclusions), optional, false);
}

Values Values::from(const Configuration& config, const Dependency& dependency) {
  return apply(config, dependency.versionConstraint(), dependency.minimizedExclusions(), dependency.optional());
}

Values Values::withGlobal(bool global) const {
  // Works on a copy, so a value already stored in a table is not affected.
  Values copy = *this;
  copy.global_ = global;
  return copy;
}

Values Values::withVersionConstraint(version::VersionConstraint versionConstraint) const {
  Values copy = *this;
  copy.versionConstraint_ = std::move(versionConstraint);
  return copy;
}

// The global flag is not looked at: a value with nothing but that flag set still counts as empty.
bool Values::isEmpty() const noexcept {
  return config_.value().empty() && versionConstraint_.asString().empty() && minimizedExclusions_.isEmpty() &&
         !optional_;
}

// The receiver's configuration and constraint win unless their text is empty, exclusions of both
// sides are joined, and optional is true if either side has it. For example, ("", "1.0", false)
// completed by ("compile", "2.0", true) gives ("compile", "1.0", true).
Values Values::orElse(const Values& other) const {
  const Configuration& config = config_.value().empty() ? other.config_ : config_;
  const version::VersionConstraint& constraint =
      versionConstraint_.asString().empty() ? other.versionConstraint_ : versionConstraint_;
  MinimizedExclusions exclusions = other.minimizedExclusions_.join(minimizedExclusions_);
  const bool optional = optional_ || other.optional_;
  // If the other side added nothing, the receiver is returned with its global flag; a rebuilt
  // value has that flag false.
  if (config.value() == config_.value() && constraint.asString() == versionConstraint_.asString() &&
      exclusions == minimizedExclusions_ && optional == optional_) {
    return *this;
  }
  return Values(config, constraint, std::move(exclusions), optional, false);
}

// Applies `f` to the configuration and the exclusions and leaves the constraint alone; mapVersion
// is the counterpart for the constraint text.
Values Values::mapButVersion(const TextFunction& f) const {
  Configuration config(f(config_.value()));
  MinimizedExclusions exclusions = minimizedExclusions_.map(f);
  if (config == config_ && exclusions == minimizedExclusions_) return *this;
  return Values(std::move(config), versionConstraint_, std::move(exclusions), optional_, false);
}

Values Values::mapVersion(const TextFunction& f) const {
  std::string text = f(versionConstraint_.asString());
  if (text == versionConstraint_.asString()) return *this;
  // Goes through a copy of the receiver, so the other fields, the global flag among them, are
  // kept.
  return withVersionConstraint(version::VersionConstraint::apply(std::move(text)));
}

Dependency Values::fakeDependency(const Key& key) const {
  // Dependency::apply validates and interns, so a constraint with an invalid text raises here. The
  // result is transitive, and the global flag is not carried into it.
  return Dependency::apply(key.fakeModule(), versionConstraint_, VariantSelector::ConfigurationBased(config_),
                           minimizedExclusions_, Publication::apply("", key.type(), Extension::empty(), key.classifier()),
                           optional_, true);
}

// Operations on maps

DependencyManagement::Entry DependencyManagement::entry(const Configuration& config, const Dependency& dependency) {
  return {Key::from(dependency), Values::from(config, dependency)};
}

DependencyManagement::Map DependencyManagement::add(const Map& start, const std::vector<Entry>& entries,
                                                    bool composeValues) {
  if (entries.empty()) return start;
  Map table;
  // The sum is an upper bound, reached when no key repeats, so the table need not rehash while it
  // is filled.
  table.reserve(start.size() + entries.size());
  table.insert(start.begin(), start.end());
  for (const auto& [key, values] : entries) {
    // try_emplace leaves an existing entry untouched. With "1.0" in `start` and "2.0" in `entries`
    // for one key, "1.0" stays in both modes; composing only fills what the first entry left
    // empty.
    auto [it, inserted] = table.try_emplace(key, values);
    if (!inserted && composeValues) it->second = it->second.orElse(values);
  }
  return table;
}

DependencyManagement::Map DependencyManagement::addDependencies(
    const Map& start, const std::vector<std::pair<Configuration, Dependency>>& dependencies, bool composeValues) {
  // `add` of the entries, each built straight into the table rather than into a list first.
  if (dependencies.empty()) return start;
  Map table;
  table.reserve(start.size() + dependencies.size());
  table.insert(start.begin(), start.end());
  for (const auto& [config, dependency] : dependencies) {
    Values values = Values::from(config, dependency);
    // The key is copied only when it is new; a known key leaves `values` in place.
    auto [it, inserted] = table.try_emplace(dependency.depManagementKey(), std::move(values));
    // Reading `values` after the std::move above is valid only because try_emplace does not move
    // from its arguments when the key exists; plain emplace gives no such guarantee.
    if (!inserted && composeValues) it->second = it->second.orElse(values);
  }
  return table;
}

DependencyManagement::Map DependencyManagement::addAll(const std::vector<std::reference_wrapper<const Map>>& maps,
                                                       bool composeValues) {
  std::size_t total = 0;
  for (const Map& m : maps) total += m.size();
  // Also covers an empty list of maps, not just a list of empty ones.
  if (total == 0) return {};
  Map table;
  table.reserve(total);
  // Maps are taken in the order given, so an earlier map has precedence over a later one.
  for (const Map& m : maps) {
    for (const auto& [key, values] : m) {
      auto [it, inserted] = table.try_emplace(key, values);
      if (inserted || !composeValues) continue;
      Values completed = it->second.orElse(values);
      // Assigns only when the later entry really added something, which spares replacing a stored
      // value with an equal one.
      if (!(completed == it->second)) it->second = std::move(completed);
    }
  }
  return table;
}

std::int32_t DependencyManagement::mapHash(const Map& map) { return util::record::hashOf(map); }

std::string DependencyManagement::mapText(const Map& map) { return util::text::show(map); }

}  // namespace pelorand::core
