#include "pelorand/error/conflict/rule.h"

#include "pelorand/error/conflict/strict_rule.h"
#include "pelorand/error/conflict/unsatisfied_rule.h"
#include "pelorand/util/record/hashing.h"

namespace pelorand::error::conflict {

const RuleResolution& RuleResolution::Fail() {
  static const RuleResolution value("Fail");
  return value;
}
const RuleResolution& RuleResolution::Warn() {
  static const RuleResolution value("Warn");
  return value;
}
const RuleResolution& RuleResolution::TryResolve() {
  static const RuleResolution value("TryResolve");
  return value;
}

std::int32_t RuleResolution::hashCode() const noexcept { return util::hashing::ofString(name_); }

Rule::Enforced Rule::enforce(const resolution::Resolution& resolution, const RuleResolution& ruleResolution) const {
  using Inner = std::expected<std::optional<resolution::Resolution>, ConflictPtr>;
  auto found = check(resolution);
  if (!found) return Inner(std::nullopt);
  const ConflictPtr& c = *found;
  if (ruleResolution == RuleResolution::Fail()) {
    return std::unexpected(ErrorPtr(std::make_shared<StrictRule>(resolution, clone(), c)));
  }
  if (ruleResolution == RuleResolution::Warn()) return Inner(std::unexpected(c));
  auto repaired = tryResolve(resolution, c);
  if (!repaired) return std::unexpected(repaired.error());
  return Inner(std::optional(*repaired));
}

StrictRule::StrictRule(resolution::Resolution resolution, std::shared_ptr<const Rule> rule,
                       std::shared_ptr<const UnsatisfiedRule> conflict)
    : UnsatisfiableRule(std::move(resolution), rule, conflict,
                        "Rule " + rule->toString() + " not satisfied: " + conflict->toString()) {}

}  // namespace pelorand::error::conflict
