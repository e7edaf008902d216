// Project properties: the built-in properties every project defines about itself, the
// resolution of a property list against itself, and the replacement of "${name}"
// references in texts, dependencies, dependency-management entries and override sets.
// Every operation returns its input itself when nothing can change, so interned records
// stay the same instances. None reports an error; building a substituted dependency can
// raise `core::InvalidCoordinate` when the substituted text is not a valid coordinate, and
// every substitution raises `PropertyExpansionTooLarge` past the bounds of its budget
// (expansion_budget.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <utility>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/dependency_management.h"
#include "pelorand/core/overrides.h"
#include "pelorand/core/project.h"
#include "pelorand/core/variant.h"

namespace pelorand::resolution {

using PropertyList = std::vector<std::pair<std::string, std::string>>;
// Ordered, so that it is also the property map that profile activation reads.
using PropertyMap = std::map<std::string, std::string>;
using Entry = std::pair<core::Variant, core::Dependency>;
using Entries = std::vector<Entry>;

// A resolved property list read by name, answering as its map would: the last entry of each
// name held in one buffer, found through a small table, instead of a node and two texts per
// name.
class ResolvedProperties {
 public:
  // The value the map would hold under the name, or none.
  std::optional<std::string_view> find(std::string_view name) const;
  std::size_t size() const noexcept { return entries_.size(); }
  PropertyMap toMap() const;

 private:
  friend class ResolvedPropertiesBuilder;
  struct Slice {
    std::size_t offset;
    std::size_t size;
  };
  std::string_view view(const Slice& slice) const noexcept { return {text_.data() + slice.offset, slice.size}; }
  std::string text_;
  std::vector<std::pair<Slice, Slice>> entries_;
  // Open addressing by the name's hash: each used slot holds an entry's place plus one.
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
};

// The list as a map: a later entry replaces an earlier one of the same name.
PropertyMap toPropertyMap(const PropertyList& list);

// A "$" followed by "{" and, later, a "}".
bool hasProps(std::string_view s);
// Every reference to a known name replaced by its value (trimmed of characters at or
// below U+0020 when `trim`); unknown and unterminated references stay as written.
std::string substituteProps(const std::string& s, const PropertyMap& properties, bool trim = false);
std::string substituteProps(const std::string& s, const ResolvedProperties& properties, bool trim = false);

// The list resolved against itself, in passes, until a pass changes nothing.
PropertyList substitute(PropertyList list);
// pom.*, plain and project.* coordinates, project.packaging and, with a parent, its
// coordinates under project.parent.* and parent.*.
PropertyList staticProjectProperties(const core::Project& project);
// Whether a value of `staticProjectProperties(project)` holds a reference, without building
// the list.
bool staticPropertiesHoldReference(const core::Project& project);
// `substitute` of the project's own properties followed by its built-in ones.
PropertyList projectProperties(const core::Project& project);
// `toPropertyMap(substitute(list))` of the list made of the parts one after the other,
// without building the list.
PropertyMap resolvedPropertyMap(const std::vector<const PropertyList*>& parts);
// The same, read by name.
ResolvedProperties resolvedProperties(const std::vector<const PropertyList*>& parts);
// `projectProperties` as a map, of a copy of the project whose properties are the lists of
// `before` one after the other, then its own.
PropertyMap projectPropertyMap(const core::Project& project, std::vector<const PropertyList*> before = {});
// The same, read by name; with `ownBudget`, charged to a budget of its own rather than to
// the thread's scope.
ResolvedProperties projectResolvedProperties(const core::Project& project, std::vector<const PropertyList*> before = {},
                                             bool ownBudget = false);
// The substitutions of `projectResolvedProperties`, charged and raising as there, without
// building the result.
void checkProjectProperties(const core::Project& project, std::vector<const PropertyList*> before = {});
// The lists one after the other as a map, a later entry replacing an earlier one.
PropertyMap toPropertyMap(const std::vector<const PropertyList*>& parts);
core::Project withFinalProperties(const core::Project& project);

// Whether `withProperties` can change the pair: its variant's configuration or its
// dependency can hold a reference.
bool mayHoldProperties(const Entry& entry);
// Whether some pair of the list can change.
bool mayHoldProperties(const Entries& entries);

// References replaced in the variant and the dependency; the pair itself when neither can
// hold one.
Entry withProperties(const Entry& entry, const PropertyMap& properties);
Entry withProperties(const Entry& entry, const ResolvedProperties& properties);
Entries withProperties0(const Entries& entries, const PropertyMap& properties);
// References replaced in the key and the values (the version trimmed).
core::DependencyManagement::Entry withProperties(const core::DependencyManagement::Entry& entry,
                                                 const PropertyMap& properties);
// None when no entry changed; keys that become equal merge, the first met completed from
// the later.
std::optional<core::DependencyManagement::Map> withProperties(const core::DependencyManagement::Map& map,
                                                              const PropertyMap& properties);
// The set itself when it holds no "$".
core::Overrides withProperties(const core::Overrides& overrides, const PropertyMap& properties);

}  // namespace pelorand::resolution
