/*
 * Turns resolution parameters into the values a run starts from, in functions that don't call one
 * another. The forced versions and the dependency rewrite take their Scala organization from one
 * shared helper, so both name the same one. Three results are shared function objects that run
 * later, once per question, and hold their own copies of flags and entries instead of a reference
 * to the parameters. A null rewrite or strategy chooser means there is nothing to apply, while the
 * filter is never null. The operating system and JDK lookups read system properties at the moment
 * of the call.
 */
#include "pelorand/api/initial_resolution.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pelorand/internal/typelevel.h"
#include "pelorand/resolution/language_overrides.h"
#include "pelorand/util/props/system_properties.h"
#include "pelorand/version/version_parse.h"

namespace pelorand::initial_resolution {

namespace {

const core::Organization& scalaOrganization(const params::ResolutionParams& params) {
  return params.typelevel() ? internal::Typelevel::typelevelOrg() : internal::Typelevel::mainLineOrg();
}

}  // namespace

// Starts from a copy of the caller's table, which is returned as it is when no Scala version is
// forced.
Resolution::ForceVersions forceVersions(const params::ResolutionParams& params) {
  Resolution::ForceVersions forced = params.forceVersion0();
  if (!params.doForceScalaVersion()) return forced;
  const auto scalaVersion = params.selectedScalaVersionConstraint();
  const core::Organization& scalaOrg = scalaOrganization(params);
  // Scala 3 artifacts carry "_3" in the name itself, so the version picks the list: "3.3.1" gives
  // two names, "2.13.12" four.
  const bool three = scalaVersion.asString().starts_with("3");
  const std::vector<std::string> names =
      three ? std::vector<std::string>{"scala3-library_3", "scala3-compiler_3"}
            : std::vector<std::string>{"scala-library", "scala-compiler", "scala-reflect", "scalap"};
  // Assignment through operator[] replaces a caller's entry for the same module; emplace would
  // keep it.
  for (const auto& name : names) forced[core::Module::apply(scalaOrg, core::ModuleName(name))] = scalaVersion;
  return forced;
}

Resolution::MapDependencies mapDependencies(const params::ResolutionParams& params,
                                            const Resolution::MapDependencies& own) {
  const bool forceScala = params.doForceScalaVersion();
  const auto scalaVersion = params.selectedScalaVersionConstraint();
  using Rewrite = std::function<core::Dependency(const core::Dependency&)>;
  // Order matters: the first one pushed ends up outermost and so runs last.
  std::vector<Rewrite> rewrites;
  if (own) rewrites.push_back(*own);
  if (params.typelevel()) rewrites.push_back(*internal::Typelevel::dependencyMapping());
  if (forceScala) rewrites.push_back(resolution::overrideScalaModule(scalaVersion, scalaOrganization(params)));
  if (params.doOverrideFullSuffix()) rewrites.push_back(resolution::overrideFullSuffix(scalaVersion.asString()));
  // The test of own is needed too, since a single built-in rewrite also gives size 1.
  if (rewrites.size() == 1 && own) return own;  // the caller's own function, unchanged
  if (rewrites.empty()) return nullptr;
  Rewrite f = rewrites.front();
  for (std::size_t i = 1; i < rewrites.size(); ++i) {
    // The later entry goes inside: for own, swap, override the result is own(swap(override(d))). f
    // is captured by value, as a reference would make the new function call itself.
    f = [f, g = rewrites[i]](const core::Dependency& d) { return f(g(d)); };
  }
  return std::make_shared<const Rewrite>(std::move(f));
}

Resolution::Reconciliation reconciliation(const params::ResolutionParams& params) {
  auto entries = params.actualReconciliation();
  if (entries.empty()) return nullptr;
  // Held through a shared pointer because std::function needs a copyable callable and a mutex is
  // not; copies of the function share one table.
  struct Memo {
    std::mutex lock;
    std::unordered_map<core::Module, version::ConstraintReconciliation> table;
  };
  auto memo = std::make_shared<Memo>();
  return std::make_shared<const std::function<version::ConstraintReconciliation(const core::Module&)>>(
      [memo, entries = std::move(entries)](const core::Module& module) {
        {
          // The lock ends with this block, so matching runs without it.
          std::lock_guard guard(memo->lock);
          if (auto it = memo->table.find(module); it != memo->table.end()) return it->second;
        }
        auto chosen = version::ConstraintReconciliation::Default;
        for (const auto& [matchers, strategy] : entries) {
          if (matchers.matches(module)) {
            chosen = strategy;
            break;
          }
        }
        std::lock_guard guard(memo->lock);
        // If another thread stored this module meanwhile, emplace leaves that entry and its value
        // is returned.
        return memo->table.emplace(module, chosen).first->second;
      });
}

Resolution::Filter filter(const params::ResolutionParams& params) {
  const bool keepOptional = params.keepOptionalDependencies();
  return std::make_shared<const std::function<bool(const core::Dependency&)>>(
      [keepOptional](const core::Dependency& d) { return keepOptional || !d.optional(); });
}

core::Activation::Os osInfo(const params::ResolutionParams& params) {
  // Checked before the flag, so a given value counts even with the system lookup switched off.
  if (params.osInfoOpt()) return *params.osInfoOpt();
  if (!params.useSystemOsInfo()) return core::Activation::Os::empty();
  std::map<std::string, std::string> props;
  for (const auto& [k, v] : util::SystemProperties::all()) props.emplace(k, v);
  return core::Activation::Os::fromProperties(props);
}

std::optional<version::Version> jdkVersion(const params::ResolutionParams& params) {
  if (params.jdkVersionOpt0()) return params.jdkVersionOpt0();
  if (!params.useSystemJdkVersion()) return std::nullopt;
  auto text = util::SystemProperties::get("java.version");
  if (!text) return std::nullopt;
  return version::VersionParse::version(*text);
}

Resolution::UserActivations userActivations(const params::ResolutionParams& params) {
  if (params.profiles().empty()) return std::nullopt;
  std::map<std::string, bool> table;
  for (const auto& p : params.profiles()) {
    if (p.starts_with("!")) {
      // When both "a" and "!a" are present, the one visited later decides.
      table[p.substr(1)] = false;
    } else {
      table[p] = true;
    }
  }
  return table;
}

}  // namespace pelorand::initial_resolution
