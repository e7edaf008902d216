// ResolutionError: how a resolution fails. A simple error stands for one failure; `Several`
// holds two or more simple ones and is never nested (`from` folds any mix into that shape).
// `ConflictingDependencies` carries the "Conflicting dependencies:" report, drawn from the
// reverse module trees of the modules left in conflict.
//
//   auto e = ResolutionError::from(std::make_shared<ResolutionError::MaximumIterationReached>(r), {});
//   std::cerr << e->toString();  // "pelorand.error.ResolutionError$MaximumIterationReached: …"
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"
#include "pelorand/error/pelorand_error.h"
#include "pelorand/graph/reverse_module_tree.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/util/print/print.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::error {

namespace conflict {
class Rule;
class UnsatisfiedRule;
}  // namespace conflict

class ResolutionError : public PelorandError {
 public:
  class Simple;
  class CantDownloadModule;
  class MaximumIterationReached;
  class ConflictingDependencies;
  class RelocationCycle;
  class UnsatisfiableRule;
  class Several;

  // The resolution as it was when resolving stopped.
  const resolution::Resolution& resolution() const noexcept { return resolution_; }

  // One error for `head` and the further errors: the simple errors they stand for, in order;
  // a single one is returned itself, more make one `Several`.
  static std::shared_ptr<const ResolutionError> from(std::shared_ptr<const ResolutionError> head,
                                                     const std::vector<std::shared_ptr<const ResolutionError>>& tail);

  // The "Conflicting dependencies:" report of a finished resolution. Failures of the reverse
  // walk pass through.
  static std::string conflictingDependenciesErrorMessage(const resolution::Resolution& resolution,
                                                         const util::Print::Colors& colors);
  // The same with the colours of the coloured-output setting, read now.
  static std::string conflictingDependenciesErrorMessage(const resolution::Resolution& resolution);
  // The report of trees already built, one block per tree root.
  static std::string conflictingDependenciesReport(const std::vector<graph::ReverseModuleTree::Node>& trees,
                                                   const util::Print::Colors& colors);

 protected:
  ResolutionError(resolution::Resolution resolution, std::string message,
                  std::shared_ptr<const std::exception> cause = nullptr)
      : PelorandError(std::move(message), std::move(cause)), resolution_(std::move(resolution)) {}

 private:
  resolution::Resolution resolution_;
};

class ResolutionError::Simple : public ResolutionError {
 protected:
  using ResolutionError::ResolutionError;
};

class ResolutionError::CantDownloadModule final : public ResolutionError::Simple {
 public:
  CantDownloadModule(resolution::Resolution resolution, core::Module module, version::VersionConstraint versionConstraint,
                     std::vector<std::string> perRepositoryErrors);
  const core::Module& module() const noexcept { return module_; }
  const version::VersionConstraint& versionConstraint() const noexcept { return versionConstraint_; }
  const std::vector<std::string>& perRepositoryErrors() const noexcept { return perRepositoryErrors_; }
  std::string_view typeName() const noexcept override { return "pelorand.error.ResolutionError$CantDownloadModule"; }

 private:
  core::Module module_;
  version::VersionConstraint versionConstraint_;
  std::vector<std::string> perRepositoryErrors_;
};

class ResolutionError::MaximumIterationReached final : public ResolutionError::Simple {
 public:
  explicit MaximumIterationReached(resolution::Resolution resolution);
  std::string_view typeName() const noexcept override {
    return "pelorand.error.ResolutionError$MaximumIterationReached";
  }
};

class ResolutionError::ConflictingDependencies final : public ResolutionError::Simple {
 public:
  // Reads the coloured-output setting now; the report does not change afterwards.
  ConflictingDependencies(resolution::Resolution resolution, std::unordered_set<core::Dependency> dependencies);
  const std::unordered_set<core::Dependency>& dependencies() const noexcept { return dependencies_; }
  std::string_view typeName() const noexcept override {
    return "pelorand.error.ResolutionError$ConflictingDependencies";
  }

 private:
  std::unordered_set<core::Dependency> dependencies_;
};

// Relocations that come back to a module version already reached: `chain` goes from the
// dependency where they were met to the first repeat, the repeat included.
class ResolutionError::RelocationCycle final : public ResolutionError::Simple {
 public:
  RelocationCycle(resolution::Resolution resolution, std::vector<resolution::ProjectKey> chain);
  const std::vector<resolution::ProjectKey>& chain() const noexcept { return chain_; }
  std::string_view typeName() const noexcept override { return "pelorand.error.ResolutionError$RelocationCycle"; }

 private:
  std::vector<resolution::ProjectKey> chain_;
};

// A rule that failed and cannot be repaired; its cause is the rule's conflict.
class ResolutionError::UnsatisfiableRule : public ResolutionError::Simple {
 public:
  const std::shared_ptr<const conflict::Rule>& rule() const noexcept { return rule_; }
  const std::shared_ptr<const conflict::UnsatisfiedRule>& conflict() const noexcept { return conflict_; }

 protected:
  UnsatisfiableRule(resolution::Resolution resolution, std::shared_ptr<const conflict::Rule> rule,
                    std::shared_ptr<const conflict::UnsatisfiedRule> conflict, std::string message);

 private:
  std::shared_ptr<const conflict::Rule> rule_;
  std::shared_ptr<const conflict::UnsatisfiedRule> conflict_;
};

class ResolutionError::Several final : public ResolutionError {
 public:
  Several(std::shared_ptr<const Simple> head, std::vector<std::shared_ptr<const Simple>> tail);
  const std::shared_ptr<const Simple>& head() const noexcept { return head_; }
  const std::vector<std::shared_ptr<const Simple>>& tail() const noexcept { return tail_; }
  std::string_view typeName() const noexcept override { return "pelorand.error.ResolutionError$Several"; }

 private:
  std::shared_ptr<const Simple> head_;
  std::vector<std::shared_ptr<const Simple>> tail_;
};

}  // namespace pelorand::error
