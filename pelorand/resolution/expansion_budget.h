// How much property substitution may produce. A few kilobytes of properties that refer to
// each other (each one twice its predecessor) would otherwise expand to gigabytes, so every
// substitution draws on a budget: no substituted value longer than `kValueLimit`, and no
// more than `kTotalLimit` bytes of inserted values over the substitutions of one project (a
// value worked on again in a later round counts again in full). Crossing either bound raises
// `PropertyExpansionTooLarge`, before the bytes are produced for an insertion.
//
//   {
//     ExpansionBudget scope;        // every substitution of this thread shares it
//     completeProject(project);     // may raise PropertyExpansionTooLarge
//   }
//
// Without a scope on the thread, each call of `substitute` or `substituteProps` has a
// budget of its own.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelorand::resolution {

class PropertyExpansionTooLarge : public std::length_error {
 public:
  static constexpr std::size_t kValueLimit = std::size_t{1} << 20;
  static constexpr std::size_t kTotalLimit = std::size_t{16} << 20;

  // `total`: the bound of all insertions was crossed, else that of one value. `project`
  // names the project whose properties these are ("org:a:1.0"), when known.
  PropertyExpansionTooLarge(std::string property, bool total, std::string project = {});

  const std::string& property() const noexcept { return property_; }
  bool total() const noexcept { return total_; }
  const std::string& project() const noexcept { return project_; }
  // The same failure, told of `project`.
  PropertyExpansionTooLarge of(std::string project) const { return {property_, total_, std::move(project)}; }

 private:
  std::string property_;
  bool total_;
  std::string project_;
};

class ExpansionBudget {
 public:
  // Installs a budget for this thread's substitutions; inside another one, the outer one
  // stays in force.
  ExpansionBudget();
  ~ExpansionBudget();
  ExpansionBudget(const ExpansionBudget&) = delete;
  ExpansionBudget& operator=(const ExpansionBudget&) = delete;

  // The budget of this thread's scope, or null outside one.
  static ExpansionBudget* current() noexcept;

  // Accounts for `length` more bytes inserted as the value of `property` into a value of
  // `resultLength` bytes so far; raises when either bound would be crossed.
  void insert(std::string_view property, std::size_t resultLength, std::size_t length);
  // Accounts for `length` bytes of a value that is built again from its text of an earlier
  // round, towards the bound of all insertions only; raises when it would be crossed.
  void rebuild(std::string_view property, std::size_t length);

  // A free-standing budget for one call outside a scope.
  struct Local {};
  explicit ExpansionBudget(Local) noexcept : installed_(false) {}

 private:
  std::size_t used_ = 0;
  bool installed_;
};

}  // namespace pelorand::resolution
