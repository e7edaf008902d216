// StrictRule: the error of a strict rule that failed under `RuleResolution::Fail`: "Rule "
// + the rule + " not satisfied: " + the conflict's text form.
#pragma once

#include <memory>

#include "pelorand/error/conflict/unsatisfied_rule.h"
#include "pelorand/error/resolution_error.h"

namespace pelorand::error::conflict {

class StrictRule final : public ResolutionError::UnsatisfiableRule {
 public:
  StrictRule(resolution::Resolution resolution, std::shared_ptr<const Rule> rule,
             std::shared_ptr<const UnsatisfiedRule> conflict);
  std::string_view typeName() const noexcept override { return "pelorand.error.conflict.StrictRule"; }
};

}  // namespace pelorand::error::conflict
