// Strict: the rule that rejects evicted versions, that is modules some dependee wanted at a
// version the retained one does not satisfy. Its failures: `EvictedDependencies`, what a
// check found, and `UnsatisfiableRule`, the error when a repair is asked of it (a strict
// rule never repairs a resolution).
//
//   Strict rule({.include = {ModuleMatcher::of("org", "*")}, .includeByDefault = false});
//   if (auto conflict = rule.check(resolution)) warn((*conflict)->message());
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pelorand/error/conflict/rule.h"
#include "pelorand/error/conflict/unsatisfied_rule.h"
#include "pelorand/error/resolution_error.h"
#include "pelorand/graph/conflict.h"
#include "pelorand/params/module_matchers.h"
#include "pelorand/util/record/record.h"

namespace pelorand::params::rule {

using error::conflict::Rule;
using error::conflict::RuleResolution;

class Strict final : public Rule, public util::record::Derive<Strict> {
 public:
  struct Fields {
    std::set<ModuleMatcher> include = {};
    std::set<ModuleMatcher> exclude = {};
    bool includeByDefault = false;
    bool ignoreIfForcedVersion = false;
    bool semVer = false;
  };
  class EvictedDependencies;
  class UnsatisfiableRule;

  explicit Strict(Fields fields) : f_(std::move(fields)) {}

  const std::set<ModuleMatcher>& include() const noexcept { return f_.include; }
  const std::set<ModuleMatcher>& exclude() const noexcept { return f_.exclude; }
  bool includeByDefault() const noexcept { return f_.includeByDefault; }
  bool ignoreIfForcedVersion() const noexcept { return f_.ignoreIfForcedVersion; }
  bool semVer() const noexcept { return f_.semVer; }
  // Whether the rule counts conflicts on this module.
  bool appliesTo(const core::Module& module) const {
    return selects(f_.include, f_.exclude, f_.includeByDefault, module);
  }

  // Whether a version forced with this constraint covers the retained version, so that a
  // conflict on it is not counted under `ignoreIfForcedVersion`.
  static bool forcedTo(const version::VersionConstraint& forced, const version::Version& retained);

  // None, or an `EvictedDependencies` of the conflicts that count, in the conflict order.
  std::optional<ConflictPtr> check(const resolution::Resolution& resolution) const override;
  // Always the error side: a `Strict::UnsatisfiableRule` of the conflict.
  [[nodiscard]] std::expected<resolution::Resolution, ErrorPtr> tryResolve(const resolution::Resolution& resolution,
                                                             const ConflictPtr& conflict) const override;
  // "Strict(include, exclude, includeByDefault, ignoreIfForcedVersion, semVer)".
  std::string toString() const override { return util::record::text(*this); }
  std::string repr() const override { return toString(); }
  bool sameAs(const Rule& other) const override { return util::record::sameAs(*this, other); }
  std::int32_t hashCode() const override;
  std::shared_ptr<const Rule> clone() const override { return std::make_shared<Strict>(*this); }

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape(
        "Strict", field("include", &Strict::include), field("exclude", &Strict::exclude),
        field("includeByDefault", [](const Strict& s) -> const bool& { return s.f_.includeByDefault; }),
        field("ignoreIfForcedVersion", [](const Strict& s) -> const bool& { return s.f_.ignoreIfForcedVersion; }),
        field("semVer", [](const Strict& s) -> const bool& { return s.f_.semVer; }));
  }
  Fields f_;
};

class Strict::EvictedDependencies final : public error::conflict::UnsatisfiedRule {
 public:
  // The texts of the conflicts take the coloured-output setting as it is now.
  EvictedDependencies(std::shared_ptr<const Strict> rule, std::vector<graph::Conflict::Conflicted> evicted);
  const std::vector<graph::Conflict::Conflicted>& evicted() const noexcept { return evicted_; }
  std::string_view typeName() const noexcept override { return "pelorand.params.rule.Strict$EvictedDependencies"; }

 private:
  std::vector<graph::Conflict::Conflicted> evicted_;
};

class Strict::UnsatisfiableRule final : public error::ResolutionError::UnsatisfiableRule {
 public:
  UnsatisfiableRule(resolution::Resolution resolution, std::shared_ptr<const Rule> rule, ConflictPtr conflict);
  std::string_view typeName() const noexcept override { return "pelorand.params.rule.Strict$UnsatisfiableRule"; }
};

}  // namespace pelorand::params::rule
