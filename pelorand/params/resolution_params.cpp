/*
 * Derives the effective settings of a resolution from the stored fields, which stay as they were
 * given. actualRules and actualReconciliation are two halves of one rewrite and share
 * strictOrSemVer, so an entry that becomes a rule is also the one reset to Default. Only the rules
 * are kept after the first call; the other values are worked out each time.
 */
#include "pelorand/params/resolution_params.h"

#include "pelorand/internal/defaults.h"
#include "pelorand/params/rule/strict.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::params {

using version::ConstraintReconciliation;

struct ResolutionParams::Memo {
  util::Lazy<std::vector<RuleEntry>> actualRules;
};

namespace {
bool strictOrSemVer(const ConstraintReconciliation& r) {
  return r == ConstraintReconciliation::Strict || r == ConstraintReconciliation::SemVer;
}
}  // namespace

ResolutionParams::ResolutionParams(Fields fields) : f_(std::move(fields)), memo_(std::make_shared<Memo>()) {}

const std::vector<ResolutionParams::RuleEntry>& ResolutionParams::actualRules() const {
  return memo_->actualRules.get([&] {
    // Start from a copy, so the given rules come first and rules() still returns just those.
    std::vector<RuleEntry> out = f_.rules;
    for (const auto& [matchers, strategy] : f_.reconciliation0) {
      if (!strictOrSemVer(strategy)) continue;
      // ignoreIfForcedVersion is set so that a module forced to the version that was retained does
      // not fail the resolution.
      auto strict = std::make_shared<const rule::Strict>(rule::Strict::Fields{
          .include = matchers.include(),
          .exclude = matchers.exclude(),
          .includeByDefault = matchers.includeByDefault(),
          .ignoreIfForcedVersion = true,
          .semVer = strategy == ConstraintReconciliation::SemVer,
      });
      out.emplace_back(RuleRef(strict), RuleResolution::Fail());
    }
    return out;
  });
}

std::vector<ResolutionParams::ReconciliationEntry> ResolutionParams::actualReconciliation() const {
  std::vector<ReconciliationEntry> out;
  out.reserve(f_.reconciliation0.size());
  for (const auto& [matchers, strategy] : f_.reconciliation0) {
    out.emplace_back(matchers, strictOrSemVer(strategy) ? ConstraintReconciliation::Default : strategy);
  }
  return out;
}

core::VariantSelector::AttributesBased ResolutionParams::finalDefaultVariantAttributes() const {
  if (f_.defaultVariantAttributes) return *f_.defaultVariantAttributes;
  // The equivalent selector is optional: a configuration without one falls through to the empty
  // selector.
  if (auto equivalent =
          core::VariantSelector::ConfigurationBased(f_.defaultConfiguration).equivalentAttributesSelector()) {
    return *equivalent;
  }
  return core::VariantSelector::AttributesBased::empty();
}

bool ResolutionParams::doForceScalaVersion() const {
  // An explicit choice wins, even false. Otherwise giving a Scala version is enough to force it.
  return f_.forceScalaVersionOpt.value_or(f_.scalaVersionOpt0.has_value());
}

bool ResolutionParams::doOverrideFullSuffix() const { return f_.overrideFullSuffixOpt.value_or(false); }

version::VersionConstraint ResolutionParams::selectedScalaVersionConstraint() const {
  return f_.scalaVersionOpt0 ? *f_.scalaVersionOpt0 : internal::Defaults::scalaVersionConstraint();
}

}  // namespace pelorand::params
