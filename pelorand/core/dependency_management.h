// Dependency management: maps from a `DependencyManagement::Key` (organization, name, type,
// classifier) to `DependencyManagement::Values` (configuration, version constraint,
// exclusions, optional and global flags), and the operations that build and merge them.
// An earlier entry keeps its non-empty fields and is completed from later ones.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/minimized_exclusions.h"
#include "pelorand/core/module.h"
#include "pelorand/util/record/record.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::core {

class Dependency;

struct DependencyManagement {
  using TextFunction = std::function<std::string(const std::string&)>;

  class Key : public util::record::Derive<Key> {
   public:
    Key(Organization organization, ModuleName name, Type type, Classifier classifier);

    // The dependency's depManagementKey ("jar" for an empty type).
    static Key from(const Dependency& dependency);

    const Organization& organization() const noexcept { return organization_; }
    const ModuleName& name() const noexcept { return name_; }
    const Type& type() const noexcept { return type_; }
    const Classifier& classifier() const noexcept { return classifier_; }

    // f on organization, name, type and classifier; an equal key when nothing changes.
    Key map(const TextFunction& f) const;
    // The interned module of the key's organization and name, without attributes.
    Module fakeModule() const;

    // toString: "Key(Organization(g), ModuleName(m), Type(jar), Classifier())".

   private:
    friend util::record::Access;
    static constexpr auto fieldShape() {
      return util::record::shape("Key", util::record::field("organization", &Key::organization_),
                                 util::record::field("name", &Key::name_), util::record::field("type", &Key::type_),
                                 util::record::field("classifier", &Key::classifier_));
    }
    // Keys are hashed at every map operation of a dependency-management set: the field hash
    // is computed once, with the key, and equal keys have equal hashes.
    static constexpr auto recordShape() {
      return fieldShape()
          .withHash([](const Key& k) { return k.hash_; })
          .withEquality([](const Key& a, const Key& b) {
            return a.hash_ == b.hash_ && util::record::fieldsEqual(fieldShape(), a, b);
          });
    }

    Organization organization_;
    ModuleName name_;
    Type type_;
    Classifier classifier_;
    std::int32_t hash_;
  };

  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept { return util::hashing::spread(k.hashCode()); }
  };

  class Values : public util::record::Derive<Values> {
   public:
    Values(Configuration config, version::VersionConstraint versionConstraint, MinimizedExclusions minimizedExclusions,
           bool optional, bool global);

    // Empty configuration and constraint, nothing excluded, both flags false.
    static const Values& empty();
    // The four-field factory: global false.
    static Values apply(Configuration config, version::VersionConstraint versionConstraint,
                        MinimizedExclusions minimizedExclusions, bool optional);
    static Values from(const Configuration& config, const Dependency& dependency);

    const Configuration& config() const noexcept { return config_; }
    const version::VersionConstraint& versionConstraint() const noexcept { return versionConstraint_; }
    const MinimizedExclusions& minimizedExclusions() const noexcept { return minimizedExclusions_; }
    bool optional() const noexcept { return optional_; }
    bool global() const noexcept { return global_; }

    Values withGlobal(bool global) const;
    Values withVersionConstraint(version::VersionConstraint versionConstraint) const;

    // Empty configuration and version text, nothing excluded, not optional (global ignored).
    bool isEmpty() const noexcept;
    // This entry completed from `other`; this entry itself when nothing changes, else a new
    // entry that is not global.
    Values orElse(const Values& other) const;
    // f on the configuration and the exclusions; a changed entry is not global.
    Values mapButVersion(const TextFunction& f) const;
    // f on the version text; a changed entry keeps its global flag.
    Values mapVersion(const TextFunction& f) const;
    // The dependency this entry stands for in the resolution-wide version merge.
    Dependency fakeDependency(const Key& key) const;

    // toString: "Values(" + config + ", " + constraint + ", " + exclusions + ", " + optional
    // [+ ", true" when global] + ")".

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      return util::record::shape("Values", util::record::field("config", &Values::config_),
                                 util::record::field("versionConstraint", &Values::versionConstraint_),
                                 util::record::field("minimizedExclusions", &Values::minimizedExclusions_),
                                 util::record::field("optional", &Values::optional_),
                                 util::record::field("global", &Values::global_))
          .withText([](const Values& v, std::vector<std::string> items) {
            if (!v.global_) items.pop_back();
            return util::text::framed("Values", items);
          });
    }

    Configuration config_;
    version::VersionConstraint versionConstraint_;
    MinimizedExclusions minimizedExclusions_;
    bool optional_;
    bool global_;
  };

  using Map = std::unordered_map<Key, Values, KeyHash>;
  using Entry = std::pair<Key, Values>;

  static Entry entry(const Configuration& config, const Dependency& dependency);
  // The entries into a copy of `start`, in order: a new key is stored; for a known key the
  // stored entry is completed (composeValues) or kept unchanged.
  static Map add(const Map& start, const std::vector<Entry>& entries, bool composeValues);
  static Map addDependencies(const Map& start, const std::vector<std::pair<Configuration, Dependency>>& dependencies,
                             bool composeValues);
  // The maps merged in order; an earlier map's entry wins field by field (composeValues).
  static Map addAll(const std::vector<std::reference_wrapper<const Map>>& maps, bool composeValues);

  // Order-independent hash and "Map(k -> v, ...)" text of a dependency-management map.
  static std::int32_t mapHash(const Map& map);
  static std::string mapText(const Map& map);
};

inline DependencyManagement::Key::Key(Organization organization, ModuleName name, Type type, Classifier classifier)
    : organization_(std::move(organization)),
      name_(std::move(name)),
      type_(std::move(type)),
      classifier_(std::move(classifier)),
      hash_(util::record::fieldsHash(fieldShape(), *this)) {}

}  // namespace pelorand::core

PELORAND_RECORD_STD_HASH(pelorand::core::DependencyManagement::Key)
PELORAND_RECORD_STD_HASH(pelorand::core::DependencyManagement::Values)
