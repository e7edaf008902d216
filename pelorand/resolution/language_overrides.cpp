/*
 * Forces one Scala version by building function objects that map a dependency to itself or to a
 * changed one. Both builders work out what they need from the forced version once and capture it
 * by value, so a rewrite stays usable after the arguments are gone. The suffix rewrite leaves the
 * name test to `fullCrossVersionBase` and appends the version to the base it gets back.
 */
#include "pelorand/resolution/language_overrides.h"

#include <set>

namespace pelorand::resolution {

using core::Dependency;

std::string twoPartVersion(const std::string& version) {
  std::size_t first = version.find('.');
  if (first == std::string::npos) return version;
  std::size_t second = version.find('.', first + 1);
  return second == std::string::npos ? version : version.substr(0, second);
}

DependencyRewrite overrideScalaModule(const version::VersionConstraint& version, const core::Organization& organization) {
  std::string twoPart = twoPartVersion(version.asString());
  // A forced "3.3.1" shortens to "3.3" and selects the scala3 names; "2.13.14" selects the other
  // four.
  std::set<std::string> names = twoPart.starts_with("3")
                                    ? std::set<std::string>{"scala3-library", "scala3-compiler"}
                                    : std::set<std::string>{"scala-library", "scala-compiler", "scala-reflect", "scalap"};
  return [version, organization, names = std::move(names)](const Dependency& d) {
    if (d.module().organization() == organization && names.contains(d.module().name().value()))
      return d.withVersionConstraint(version);
    return d;
  };
}

std::optional<std::string> fullCrossVersionBase(const core::Module& module, const std::string& version,
                                                const std::string& twoPart) {
  if (!module.attributes().empty()) return std::nullopt;
  const std::string& name = module.name().value();
  if (name.ends_with("_" + version)) return std::nullopt;
  // The last match counts: "a_2.13.1_2.13.12" has the base "a_2.13.1".
  std::size_t i = name.rfind("_" + twoPart + ".");
  if (i == std::string::npos) return std::nullopt;
  // The 2 covers the "_" and the closing ".": for "foo_2.13.12", 3 + 4 + 2 = 9 leaves "12".
  std::string_view rest = std::string_view(name).substr(i + twoPart.size() + 2);
  if (rest.empty()) return std::nullopt;
  // "0-RC1" passes; "12-bin-abc" is refused at its "b".
  if (rest.find_first_not_of("0123456789MRC-.") != std::string_view::npos) return std::nullopt;
  return name.substr(0, i);
}

DependencyRewrite overrideFullSuffix(const std::string& version) {
  std::string twoPart = twoPartVersion(version);
  return [version, twoPart](const Dependency& d) {
    auto base = fullCrossVersionBase(d.module(), version, twoPart);
    if (!base) return d;
    return d.withModule(d.module().withName(core::ModuleName(*base + "_" + version)));
  };
}

}  // namespace pelorand::resolution
