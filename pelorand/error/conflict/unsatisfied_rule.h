// UnsatisfiedRule: what a failed rule check found. Its message is "Unsatisfied rule ", the
// rule's repr, ": " and the kind's description.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "pelorand/error/conflict/rule.h"

namespace pelorand::error::conflict {

class UnsatisfiedRule : public std::exception {
 public:
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  const std::shared_ptr<const Rule>& rule() const noexcept { return rule_; }
  virtual std::string_view typeName() const noexcept { return "pelorand.error.conflict.UnsatisfiedRule"; }
  std::string toString() const { return std::string(typeName()) + ": " + message_; }

 protected:
  UnsatisfiedRule(std::shared_ptr<const Rule> rule, const std::string& description)
      : message_("Unsatisfied rule " + rule->repr() + ": " + description), rule_(std::move(rule)) {}

 private:
  std::string message_;
  std::shared_ptr<const Rule> rule_;
};

}  // namespace pelorand::error::conflict
