/*
 * Builds the table of handlers that turns the events of a streaming POM read into fields of one
 * PomParserState. Section handlers reset working fields when an element opens and pass on the
 * finished value when it closes; content handlers store the texts read in between. The groups for
 * dependencies, profiles, scm and licenses take a path prefix and an add callback, so one
 * dependency group fills four different lists. All uses of a group share the same working fields,
 * so an element must close before the next of its kind opens. The table is built once, and the map
 * used for lookup points into it.
 */
#include "pelorand/maven/pom_handlers.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <set>

#include "pelorand/core/activation.h"
#include "pelorand/core/errors.h"
#include "pelorand/core/module.h"
#include "pelorand/core/validation.h"
#include "pelorand/core/variant.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/maven/tree_reading.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::maven {

namespace {

using core::Configuration;
using core::Organization;
using core::ModuleName;
using State = PomParserState;
using Path = std::vector<std::string>;

// The path innermost first, from a prefix and a suffix written outermost first.
Path reversedPath(const Path& prefix, std::initializer_list<std::string_view> suffix = {}) {
  // The prefix {project, scm} with the suffix {url} becomes {url, scm, project}.
  Path out(prefix);
  out.insert(out.end(), suffix.begin(), suffix.end());
  std::reverse(out.begin(), out.end());
  return out;
}

std::shared_ptr<const PomHandler> contentAt(Path reversed, ContentHandler::Setter setter) {
  return std::make_shared<const ContentHandler>(std::move(reversed), std::move(setter));
}

std::shared_ptr<const PomHandler> sectionAt(Path reversed, SectionHandler::Step start, SectionHandler::Step end) {
  return std::make_shared<const SectionHandler>(std::move(reversed), std::move(start), std::move(end));
}

// Copies the shared pointers, not the handlers, so a handler keeps its address as it moves from
// list to list.
void append(PomHandlerList& to, const PomHandlerList& from) { to.insert(to.end(), from.begin(), from.end()); }

// The dependency being read, or why it cannot become one.
std::optional<core::Dependency> endDependency(State& s, const std::string& place) {
  // The checks run in a fixed order and the first failure ends them. The caller adds nothing when
  // this returns nullopt. `place` opens the message, as in "profile dependency without groupId".
  if (!s.dependencyGroupIdOpt) {
    s.fail(place + " without groupId");
    return std::nullopt;
  }
  if (!s.dependencyArtifactIdOpt) {
    s.fail(place + " without artifactId");
    return std::nullopt;
  }
  // An absent version is the empty string here and is no failure, unlike an absent groupId or
  // artifactId. The labels begin with a blank because they are appended to `place`: "dependency"
  // and " version" give "dependency version".
  for (auto [value, label] : {std::pair<std::string_view, const char*>{s.dependencyGroupIdOpt->value(), " groupId"},
                              {s.dependencyArtifactIdOpt->value(), " artifactId"},
                              {s.dependencyVersion, " version"}}) {
    if (auto v = core::Validation::validateCoordinate(value, place + label); !v) {
      s.fail(v.error());
      return std::nullopt;
    }
  }
  // A coordinate refused only while the module or dependency is built becomes a recorded failure
  // too, so this exception does not travel up through the XML reader.
  try {
    const core::Module module = core::Module::apply(*s.dependencyGroupIdOpt, *s.dependencyArtifactIdOpt);
    return core::Dependency::apply(module, version::VersionConstraint::apply(s.dependencyVersion),
                                   core::VariantSelector::emptyConfiguration(), s.dependencyExclusions,
                                   core::Attributes(s.dependencyType, s.dependencyClassifier), s.dependencyOptional,
                                   true);
  } catch (const core::InvalidCoordinate& e) {
    s.fail(e.what());
    return std::nullopt;
  }
}

}  // namespace

// Returns a list of one, so that a single text element can be appended like the larger groups.
PomHandlerList PomHandlers::content(const Path& path, ContentHandler::Setter setter) {
  return {contentAt(reversedPath(path), std::move(setter))};
}

// `prefix` ends with the dependency element itself. The children may come in any order, as the
// dependency is put together only when the element closes.
PomHandlerList PomHandlers::dependencyHandlers(const Path& prefix, std::string place, DependencyAdd add) {
  // Every field is reset, because a child that is absent triggers no handler. Without this, a
  // dependency with no scope that follows one with scope "test" would be read as "test" as well.
  auto start = [](State& s) {
    s.dependencyGroupIdOpt.reset();
    s.dependencyArtifactIdOpt.reset();
    s.dependencyVersion.clear();
    s.dependencyOptional = false;
    s.dependencyScope = Configuration::empty();
    s.dependencyType = core::Type::empty();
    s.dependencyClassifier = core::Classifier::empty();
    s.dependencyExclusions.clear();
  };
  // The callbacks are moved into the closure, since the handlers outlive this call. The scope
  // travels beside the dependency because it becomes the key of the list entry.
  auto end = [place = std::move(place), add = std::move(add)](State& s) {
    if (auto dependency = endDependency(s, place)) add(s, s.dependencyScope, *dependency);
  };
  // Each handler is bound to its full path, so the groupId of an exclusion cannot overwrite the
  // groupId of the dependency around it.
  return {
      sectionAt(reversedPath(prefix), start, end),
      contentAt(reversedPath(prefix, {"groupId"}),
                [](State& s, std::string_view t) { s.dependencyGroupIdOpt = Organization(t); }),
      contentAt(reversedPath(prefix, {"artifactId"}),
                [](State& s, std::string_view t) { s.dependencyArtifactIdOpt = ModuleName(t); }),
      contentAt(reversedPath(prefix, {"version"}), [](State& s, std::string_view t) { s.dependencyVersion = t; }),
      contentAt(reversedPath(prefix, {"optional"}),
                [](State& s, std::string_view t) { s.dependencyOptional = t == "true"; }),
      contentAt(reversedPath(prefix, {"scope"}),
                [](State& s, std::string_view t) { s.dependencyScope = Configuration(t); }),
      contentAt(reversedPath(prefix, {"type"}), [](State& s, std::string_view t) { s.dependencyType = core::Type(t); }),
      contentAt(reversedPath(prefix, {"classifier"}),
                [](State& s, std::string_view t) { s.dependencyClassifier = core::Classifier(t); }),
      sectionAt(
          reversedPath(prefix, {"exclusions", "exclusion"}),
          [](State& s) {
            // Both parts start as "*", so a missing child excludes everything on its side: an
            // exclusion with only groupId "e" becomes (e, *), and one with only an artifactId
            // applies to every organization.
            s.dependencyExclusionGroupId = Organization("*");
            s.dependencyExclusionArtifactId = ModuleName("*");
          },
          [](State& s) { s.dependencyExclusions.emplace(s.dependencyExclusionGroupId, s.dependencyExclusionArtifactId); }),
      contentAt(reversedPath(prefix, {"exclusions", "exclusion", "groupId"}),
                [](State& s, std::string_view t) { s.dependencyExclusionGroupId = Organization(t); }),
      contentAt(reversedPath(prefix, {"exclusions", "exclusion", "artifactId"}),
                [](State& s, std::string_view t) { s.dependencyExclusionArtifactId = ModuleName(t); }),
  };
}

// The "*" stands in for the element name, since property names are free. The callback receives the
// actual name together with the text.
PomHandlerList PomHandlers::propertyHandlers(const Path& prefix, PropertyAdd add) {
  return {std::make_shared<const PropertyHandler>(reversedPath(prefix, {"*"}), std::move(add))};
}

// Nested sections finish before the profile does: each dependency, property and activation
// property is added to the profile's working fields, and closing the profile element gathers them
// into one value.
PomHandlerList PomHandlers::profileHandlers(const Path& prefix, ProfileAdd add) {
  // The lists must be emptied as well as the single values, or a second profile would also hold
  // the dependencies and properties of the first.
  auto start = [](State& s) {
    s.profileId.clear();
    s.profileActiveByDefaultOpt.reset();
    s.profileDependencies.clear();
    s.profileDependencyManagement.clear();
    s.profileActivationProperties.clear();
    s.profileProperties.clear();
    s.profileActivationOsArchOpt.reset();
    s.profileActivationOsFamilyOpt.reset();
    s.profileActivationOsNameOpt.reset();
    s.profileActivationOsVersionOpt.reset();
    s.profileActivationJdkOpt.reset();
  };
  auto end = [add = std::move(add)](State& s) {
    // The activation takes a set of families, but at most one text is kept here, so the set has
    // one entry or none.
    std::set<std::string> families;
    if (s.profileActivationOsFamilyOpt) families.insert(*s.profileActivationOsFamilyOpt);
    core::Activation activation(s.profileActivationProperties,
                                core::Activation::Os(s.profileActivationOsArchOpt, std::move(families),
                                                     s.profileActivationOsNameOpt, s.profileActivationOsVersionOpt),
                                s.profileActivationJdkOpt);
    // The working fields are handed over without being moved from; the next profile to open clears
    // them.
    add(s, core::Profile(s.profileId, s.profileActiveByDefaultOpt, std::move(activation), s.profileDependencies,
                         s.profileDependencyManagement, s.profileProperties));
  };
  // The outer lambda uses `prefix` by reference only during this call. The stored handler captures
  // just the member pointer, by value, and so keeps nothing of this call.
  auto osField = [&](std::string_view name, std::optional<std::string> State::*field) {
    return contentAt(reversedPath(prefix, {"activation", "os", name}),
                     [field](State& s, std::string_view t) { s.*field = std::string(t); });
  };
  PomHandlerList out{
      sectionAt(reversedPath(prefix), start, end),
      contentAt(reversedPath(prefix, {"id"}), [](State& s, std::string_view t) { s.profileId = t; }),
      contentAt(reversedPath(prefix, {"activation", "activeByDefault"}),
                [](State& s, std::string_view t) {
                  // Three outcomes: true, false, or unset for any other text. A text such as "yes"
                  // also clears a value that was set earlier in the same profile.
                  if (t == "true") {
                    s.profileActiveByDefaultOpt = true;
                  } else if (t == "false") {
                    s.profileActiveByDefaultOpt = false;
                  } else {
                    s.profileActiveByDefaultOpt.reset();
                  }
                }),
      sectionAt(
          reversedPath(prefix, {"activation", "property"}),
          [](State& s) {
            // Reset for each property, so one without a value is stored with an absent value and
            // not with that of the property before it.
            s.profilePropertyNameOpt.reset();
            s.profilePropertyValueOpt.reset();
          },
          [](State& s) {
            // The name is required and the value is not. Without a name the failure is recorded
            // and no entry is added.
            if (!s.profilePropertyNameOpt) {
              s.fail("profile activation property without name");
              return;
            }
            s.profileActivationProperties.emplace_back(*s.profilePropertyNameOpt, s.profilePropertyValueOpt);
          }),
      contentAt(reversedPath(prefix, {"activation", "property", "name"}),
                [](State& s, std::string_view t) { s.profilePropertyNameOpt = std::string(t); }),
      contentAt(reversedPath(prefix, {"activation", "property", "value"}),
                [](State& s, std::string_view t) { s.profilePropertyValueOpt = std::string(t); }),
      osField("arch", &State::profileActivationOsArchOpt),
      osField("family", &State::profileActivationOsFamilyOpt),
      osField("name", &State::profileActivationOsNameOpt),
      osField("version", &State::profileActivationOsVersionOpt),
      contentAt(reversedPath(prefix, {"activation", "jdk"}),
                [](State& s, std::string_view t) { s.profileActivationJdkOpt = detail::jdkRule(t); }),
  };
  // These dependencies share the working fields with the project's own. That holds because a
  // dependency is added to its list when it closes, before another one opens.
  Path dependencies(prefix);
  dependencies.insert(dependencies.end(), {"dependencies", "dependency"});
  append(out, dependencyHandlers(dependencies, "profile dependency",
                                 [](State& s, const Configuration& c, const core::Dependency& d) {
                                   s.profileDependencies.emplace_back(c, d);
                                 }));
  // A path of its own and a `place` of its own keep managed entries in a separate list and make
  // their failures distinguishable.
  Path managed(prefix);
  managed.insert(managed.end(), {"dependencyManagement", "dependencies", "dependency"});
  append(out, dependencyHandlers(managed, "profile dependencyManagement dependency",
                                 [](State& s, const Configuration& c, const core::Dependency& d) {
                                   s.profileDependencyManagement.emplace_back(c, d);
                                 }));
  Path properties(prefix);
  properties.push_back("properties");
  // Of two properties with one name the later wins: k=1 followed by k=2 leaves k=2. The project's
  // own properties are kept as a list instead, with both entries.
  append(out, propertyHandlers(properties, [](State& s, std::string_view name, std::string_view value) {
           s.profileProperties.insert_or_assign(std::string(name), std::string(value));
         }));
  return out;
}

PomHandlerList PomHandlers::scmHandlers(const Path& prefix, ScmAdd add) {
  // Runs for an scm element without children too, and then adds a value whose three fields are all
  // absent.
  auto end = [add = std::move(add)](State& s) {
    add(s, core::Info::Scm{s.scmUrl, s.scmConnection, s.scmDeveloperConnection});
  };
  // The scm fields are reset when the section opens, so that of two scm elements the later
  // one is read on its own.
  auto start = [](State& s) {
    s.scmUrl.reset();
    s.scmConnection.reset();
    s.scmDeveloperConnection.reset();
  };
  return {
      sectionAt(reversedPath(prefix), start, end),
      contentAt(reversedPath(prefix, {"url"}), [](State& s, std::string_view t) { s.scmUrl = std::string(t); }),
      contentAt(reversedPath(prefix, {"connection"}),
                [](State& s, std::string_view t) { s.scmConnection = std::string(t); }),
      contentAt(reversedPath(prefix, {"developerConnection"}),
                [](State& s, std::string_view t) { s.scmDeveloperConnection = std::string(t); }),
  };
}

PomHandlerList PomHandlers::licenseHandlers(const Path& prefix, LicenseAdd add) {
  // A license without a name is still added, with an empty name, whereas the other three fields
  // are absent when not given.
  auto end = [add = std::move(add)](State& s) {
    add(s, core::Info::License{s.licenseName, s.licenseUrl, s.licenseDistribution, s.licenseComments});
  };
  // Reset when the section opens, so one license's url never carries over to the next.
  auto start = [](State& s) {
    s.licenseName.clear();
    s.licenseUrl.reset();
    s.licenseDistribution.reset();
    s.licenseComments.reset();
  };
  return {
      sectionAt(reversedPath(prefix), start, end),
      contentAt(reversedPath(prefix, {"name"}), [](State& s, std::string_view t) { s.licenseName = t; }),
      contentAt(reversedPath(prefix, {"url"}), [](State& s, std::string_view t) { s.licenseUrl = std::string(t); }),
      contentAt(reversedPath(prefix, {"distribution"}),
                [](State& s, std::string_view t) { s.licenseDistribution = std::string(t); }),
      contentAt(reversedPath(prefix, {"comments"}),
                [](State& s, std::string_view t) { s.licenseComments = std::string(t); }),
  };
}

const PomHandlerList& PomHandlers::handlers() {
  // Built on the first call; the language makes concurrent first calls wait for that one
  // construction. Later calls return the same list.
  static const os::NeverDestroyed<PomHandlerList> all([] {
    PomHandlerList out;
    // Copies the names into a path of strings, so the handler does not depend on the braced list
    // of the call.
    auto text = [&](std::initializer_list<const char*> path, ContentHandler::Setter setter) {
      append(out, content(Path(path.begin(), path.end()), std::move(setter)));
    };
    // groupId and version are plain strings, so absent and empty look the same, while the
    // artifactId is optional and shows whether its element was read.
    text({"project", "groupId"}, [](State& s, std::string_view t) { s.groupId = t; });
    text({"project", "artifactId"}, [](State& s, std::string_view t) { s.artifactIdOpt = std::string(t); });
    text({"project", "version"}, [](State& s, std::string_view t) { s.version = t; });
    text({"project", "parent", "groupId"}, [](State& s, std::string_view t) { s.parentGroupIdOpt = std::string(t); });
    text({"project", "parent", "artifactId"},
         [](State& s, std::string_view t) { s.parentArtifactIdOpt = std::string(t); });
    text({"project", "parent", "version"}, [](State& s, std::string_view t) { s.parentVersion = t; });
    text({"project", "description"}, [](State& s, std::string_view t) { s.description = t; });
    text({"project", "url"}, [](State& s, std::string_view t) { s.url = t; });
    text({"project", "packaging"}, [](State& s, std::string_view t) { s.packagingOpt = core::Type(t); });
    // The three parts of a relocation are stored independently, so one that names only a new
    // groupId leaves the other two absent.
    text({"project", "distributionManagement", "relocation", "groupId"},
         [](State& s, std::string_view t) { s.relocationGroupIdOpt = Organization(t); });
    text({"project", "distributionManagement", "relocation", "artifactId"},
         [](State& s, std::string_view t) { s.relocationArtifactIdOpt = ModuleName(t); });
    text({"project", "distributionManagement", "relocation", "version"},
         [](State& s, std::string_view t) { s.relocationVersionOpt = version::VersionConstraint::apply(std::string(t)); });
    // The scope is wrapped as a configuration variant here, while profiles keep the plain
    // configuration. A dependency without scope is listed under the empty configuration.
    append(out, dependencyHandlers({"project", "dependencies", "dependency"}, "dependency",
                                   [](State& s, const Configuration& c, const core::Dependency& d) {
                                     s.dependencies.emplace_back(core::Variant::Configuration(c), d);
                                   }));
    // Same reading as for the plain dependencies, but the result goes to a list of its own.
    append(out, dependencyHandlers({"project", "dependencyManagement", "dependencies", "dependency"},
                                   "dependencyManagement dependency",
                                   [](State& s, const Configuration& c, const core::Dependency& d) {
                                     s.dependencyManagement.emplace_back(core::Variant::Configuration(c), d);
                                   }));
    // Repeated names are all kept, in document order.
    append(out, propertyHandlers({"project", "properties"}, [](State& s, std::string_view name, std::string_view value) {
             s.properties.emplace_back(std::string(name), std::string(value));
           }));
    append(out, profileHandlers({"project", "profiles", "profile"},
                                [](State& s, core::Profile p) { s.profiles.push_back(std::move(p)); }));
    // Replaces the value as a whole: of two scm elements the later one stays, even where it has
    // fewer children.
    append(out, scmHandlers({"project", "scm"}, [](State& s, core::Info::Scm scm) { s.scmOpt = std::move(scm); }));
    // Appends, so several licenses are kept in document order.
    append(out, licenseHandlers({"project", "licenses", "license"},
                                [](State& s, core::Info::License l) { s.licenseInfo.push_back(std::move(l)); }));
    return out;
  }());
  return *all;
}

// An index by path key over the same handlers, for finding the one that belongs to an element
// without walking the list.
const PomHandlerMap& PomHandlers::handlerMap() {
  static const os::NeverDestroyed<PomHandlerMap> map([] {
    PomHandlerMap out;
    // Holds plain pointers, which stay valid because the list behind handlers() owns the handlers
    // and is not changed once built. If two handlers had the same key, the later one in the list
    // would be found.
    for (const auto& h : handlers()) out.insert_or_assign(h->key(), h.get());
    return out;
  }());
  return *map;
}

}  // namespace pelorand::maven
