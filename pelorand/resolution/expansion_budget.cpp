/*
 * Tracks inserted bytes per budget and finds the budget in force through a thread-local pointer,
 * which the outermost scope sets and clears.
 */
#include "pelorand/resolution/expansion_budget.h"

#include <algorithm>
#include <utility>

namespace pelorand::resolution {
namespace {

thread_local ExpansionBudget* tCurrent = nullptr;

std::string messageOf(const std::string& property, bool total, const std::string& project) {
  const std::string of = project.empty() ? "" : " of " + project;
  if (total) return "Properties" + of + " expand to more than 16 MiB in all (reached at property \"" + property + "\")";
  return "Property \"" + property + "\"" + of + " expands to more than 1 MiB";
}

}  // namespace

PropertyExpansionTooLarge::PropertyExpansionTooLarge(std::string property, bool total, std::string project)
    : std::length_error(messageOf(property, total, project)),
      property_(std::move(property)),
      total_(total),
      project_(std::move(project)) {}

// A nested scope finds the pointer set and stays uninstalled, so its destructor leaves the outer
// budget in force.
ExpansionBudget::ExpansionBudget() : installed_(tCurrent == nullptr) {
  if (installed_) tCurrent = this;
}

ExpansionBudget::~ExpansionBudget() {
  if (installed_) tCurrent = nullptr;
}

ExpansionBudget* ExpansionBudget::current() noexcept { return tCurrent; }

void ExpansionBudget::insert(std::string_view property, std::size_t resultLength, std::size_t length) {
  // Capping resultLength keeps the unsigned subtraction from wrapping. With 1,048,570 bytes so
  // far, 6 more fit and 7 raise.
  if (length > PropertyExpansionTooLarge::kValueLimit - std::min(resultLength, PropertyExpansionTooLarge::kValueLimit)) {
    throw PropertyExpansionTooLarge(std::string(property), false);
  }
  // Checked before adding, so used_ never exceeds the limit and this subtraction cannot wrap.
  if (length > PropertyExpansionTooLarge::kTotalLimit - used_) throw PropertyExpansionTooLarge(std::string(property), true);
  used_ += length;
}

void ExpansionBudget::rebuild(std::string_view property, std::size_t length) {
  if (length > PropertyExpansionTooLarge::kTotalLimit - used_) throw PropertyExpansionTooLarge(std::string(property), true);
  used_ += length;
}

}  // namespace pelorand::resolution
