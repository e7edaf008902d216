#include "pelorand/core/orders.h"

namespace pelorand::core {
namespace {

std::set<Configuration> allParents(const Orders::ConfigurationMap& configurations, const Configuration& start) {
  std::set<Configuration> pending{start};
  std::set<Configuration> acc;
  while (!pending.empty()) {
    // Drop what is already included: this is where cycles end.
    std::erase_if(pending, [&](const Configuration& c) { return acc.contains(c); });
    if (pending.empty()) break;
    // Configurations that are not keys are included but not expanded.
    std::set<Configuration> found;
    for (const Configuration& c : pending) {
      if (configurations.contains(c)) {
        found.insert(c);
      } else {
        acc.insert(c);
      }
    }
    std::set<Configuration> next;
    for (const Configuration& c : found) {
      const auto& parents = configurations.at(c);
      next.insert(parents.begin(), parents.end());
      acc.insert(c);
    }
    pending = std::move(next);
  }
  return acc;
}

}  // namespace

Orders::Closure Orders::allConfigurations0(const ConfigurationMap& configurations) {
  Closure out;
  for (const auto& [key, parents] : configurations) out.emplace(key, allParents(configurations, key));
  return out;
}

}  // namespace pelorand::core
