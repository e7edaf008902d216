// Rule: a condition a finished resolution must meet, with `RuleResolution`, what to do when
// it fails. Rules are declared here, beside the errors they produce; their kinds live with
// the resolution parameters.
//
//   auto outcome = rule.enforce(resolution, RuleResolution::Warn());
//   if (!outcome) fail(outcome.error());                 // the request fails
//   else if (!outcome->has_value()) warn(outcome->error());  // the conflict, request goes on
//   else if (**outcome) resolution = ***outcome;          // a repaired resolution
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pelorand/error/resolution_error.h"
#include "pelorand/resolution/resolution.h"

namespace pelorand::error::conflict {

class RuleResolution {
 public:
  static const RuleResolution& Fail();
  static const RuleResolution& Warn();
  static const RuleResolution& TryResolve();

  // "Fail", "Warn" or "TryResolve".
  std::string_view toString() const noexcept { return name_; }
  // Copies of the three shared values compare by which of them they are.
  friend bool operator==(const RuleResolution& a, const RuleResolution& b) noexcept {
    return a.name_.data() == b.name_.data();
  }
  std::int32_t hashCode() const noexcept;

 private:
  explicit constexpr RuleResolution(std::string_view name) : name_(name) {}
  std::string_view name_;
};

class Rule {
 public:
  using ConflictPtr = std::shared_ptr<const UnsatisfiedRule>;
  using ErrorPtr = std::shared_ptr<const ResolutionError::UnsatisfiableRule>;
  // Left: the request fails. Right of left: the conflict, to warn about. Right of right: no
  // conflict (none) or the repaired resolution.
  using Enforced = std::expected<std::expected<std::optional<resolution::Resolution>, ConflictPtr>, ErrorPtr>;

  virtual ~Rule() = default;

  // None when the resolution meets the rule, else the conflict found.
  virtual std::optional<ConflictPtr> check(const resolution::Resolution& resolution) const = 0;
  [[nodiscard]] virtual std::expected<resolution::Resolution, ErrorPtr> tryResolve(const resolution::Resolution& resolution,
                                                                      const ConflictPtr& conflict) const = 0;
  virtual std::string toString() const = 0;
  // The text of the rule in conflict messages.
  virtual std::string repr() const = 0;
  // Whether `other` is this rule: of the same kind, with the same fields.
  virtual bool sameAs(const Rule& other) const = 0;
  // The hash that goes with `sameAs`.
  virtual std::int32_t hashCode() const = 0;
  // A shared copy, for the errors that keep the rule.
  virtual std::shared_ptr<const Rule> clone() const = 0;

  // Checks the rule and applies `ruleResolution` to a conflict.
  Enforced enforce(const resolution::Resolution& resolution, const RuleResolution& ruleResolution) const;
};

// A rule held by value in records: equality, hash and text go to the rule itself.
class RuleRef {
 public:
  RuleRef(std::shared_ptr<const Rule> rule) : rule_(std::move(rule)) {}  // NOLINT: every rule converts
  const Rule& operator*() const noexcept { return *rule_; }
  const Rule* operator->() const noexcept { return rule_.get(); }
  const std::shared_ptr<const Rule>& get() const noexcept { return rule_; }
  friend bool operator==(const RuleRef& a, const RuleRef& b) { return a.rule_ == b.rule_ || a.rule_->sameAs(*b.rule_); }
  std::int32_t hashCode() const { return rule_->hashCode(); }
  std::string toString() const { return rule_->toString(); }

 private:
  std::shared_ptr<const Rule> rule_;
};

}  // namespace pelorand::error::conflict
