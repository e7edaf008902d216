/*
 * Gathers the BOMs that apply to a resolution, reads override entries out of their projects
 * through the lookup, and lays these over the root dependencies. Two functions build the BOM
 * lists, and hasAllBoms tests such a list against the lookup. processedRootDependencies takes that
 * answer as a flag, together with the merged resolution-wide entries, and calls bomEntries itself
 * for a root's own BOMs. Nothing is kept between calls, so the steps can be run again once the
 * lookup finds more projects.
 */
#include "pelorand/resolution/boms.h"

#include "pelorand/resolution/configuration_selection.h"
#include "pelorand/resolution/final_dependencies.h"
#include "pelorand/resolution/properties.h"

namespace pelorand::resolution {

using core::BomDependency;
using core::Configuration;
using core::Dependency;
using core::Overrides;

std::vector<BomDependency> globalBomModuleVersions(const std::vector<Dependency>& bomDependencies,
                                                   const std::vector<std::pair<core::Module, std::string>>& bomModuleVersions,
                                                   const std::vector<BomDependency>& boms,
                                                   const Configuration& defaultConfiguration) {
  std::vector<BomDependency> out;
  out.reserve(bomDependencies.size() + bomModuleVersions.size() + boms.size());
  for (const Dependency& d : bomDependencies)
    out.emplace_back(d.module(), d.versionConstraint(), defaultConfiguration, false);
  for (const auto& [m, text] : bomModuleVersions)
    out.emplace_back(m, version::VersionConstraint::apply(text), defaultConfiguration, false);
  out.insert(out.end(), boms.begin(), boms.end());
  return out;
}

std::vector<BomDependency> allBomModuleVersions(const std::vector<BomDependency>& global,
                                                const std::vector<Dependency>& roots) {
  std::vector<BomDependency> out = global;
  for (const Dependency& root : roots) out.insert(out.end(), root.bomDependencies().begin(), root.bomDependencies().end());
  return out;
}

bool hasAllBoms(const std::vector<BomDependency>& all, const ProjectLookup& cache) {
  // An empty list passes, so a resolution without BOMs is not held back.
  for (const BomDependency& bom : all)
    if (!cache(bom.module(), bom.versionConstraint())) return false;
  return true;
}

Overrides bomEntries(const std::vector<BomDependency>& boms, const Configuration& defaultConfiguration,
                     const ProjectLookup& cache) {
  std::vector<Overrides> sets;
  for (const BomDependency& bom : boms) {
    std::optional<core::Project> p = cache(bom.module(), bom.versionConstraint());
    // A partly filled cache gives a partial result here without any sign of it, so completeness
    // has to be tested with hasAllBoms beforehand.
    if (!p) continue;
    const Configuration& requested = bom.config().value().empty() ? defaultConfiguration : bom.config();
    Configuration used = actualConfiguration(requested, p->configurations());
    ConfigurationNames accepted;
    if (auto it = p->allConfigurations().find(used); it != p->allConfigurations().end()) accepted = it->second;
    // The configuration itself is accepted even when the project does not list it, so an entry
    // naming exactly what was requested still fits.
    accepted.insert(used);
    Overrides fitting = p->overrides().filter([&](const core::DependencyManagement::Key&,
                                                  const core::DependencyManagement::Values& v) {
      return v.config().value().empty() || accepted.contains(v.config());
    });
    // Properties are filled in after the filter, which therefore sees configurations as written; a
    // version "${v}" with v = 7 comes out as "7".
    sets.push_back(withProperties(fitting, projectPropertyMap(*p)));
  }
  return Overrides::add(sets);
}

std::vector<Dependency> processedRootDependencies(const std::vector<Dependency>& roots, bool allBomsCached,
                                                  const Overrides& bomDepMgmtOverrides,
                                                  const Configuration& defaultConfiguration, const ProjectLookup& cache) {
  // The same empty result comes back when there are no roots at all, so it does not tell a caller
  // which case holds.
  if (!allBomsCached) return {};
  std::vector<Dependency> out;
  out.reserve(roots.size());
  for (const Dependency& root : roots) {
    Dependency d = withDefaultConfig(root, defaultConfiguration);
    if (bomDepMgmtOverrides.nonEmpty()) {
      d = d.addOverrides(bomDepMgmtOverrides);
      // Runs before the root's own BOMs are read: a version filled here counts as present further
      // down, and a non-forcing BOM of the root can no longer replace it.
      if (d.versionConstraint().asString().empty())
        if (auto entry = bomDepMgmtOverrides.get(d.depManagementKey())) d = d.withVersionConstraint(entry->versionConstraint());
    }
    if (!d.bomDependencies().empty()) {
      std::vector<BomDependency> forcing;
      for (const BomDependency& b : d.bomDependencies())
        if (b.forceOverrideVersions()) forcing.push_back(b);
      Overrides all = bomEntries(d.bomDependencies(), defaultConfiguration, cache);
      // The forcing BOMs need a set of their own. If a non-forcing BOM gives 2.0 and a later
      // forcing one 3.0, `all` holds 2.0 for the key, yet the root must get 3.0.
      Overrides forced = forcing.empty() ? Overrides::empty() : bomEntries(forcing, defaultConfiguration, cache);
      d = d.addOverrides(all);
      const auto& k = d.depManagementKey();
      if (auto entry = forced.get(k)) {
        d = d.withVersionConstraint(entry->versionConstraint());
      } else if (d.versionConstraint().asString().empty()) {  // a root with a version keeps it
        if (auto fill = all.get(k)) d = d.withVersionConstraint(fill->versionConstraint());
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace pelorand::resolution
