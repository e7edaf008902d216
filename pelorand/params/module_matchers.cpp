/*
 * Decides whether a module is selected by sets of glob patterns. selects asks the matchers one by
 * one, and a matcher runs globMatches on the organization and on the name separately, so a star
 * cannot reach from one part into the other.
 */
#include "pelorand/params/module_matchers.h"

namespace pelorand::params {

bool globMatches(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point, the last "*" seen: linear in practice.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Let the last star take one more character and retry what follows it: for a*c and abcd, c
      // matches, d does not, and the text then ends with c unmatched.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

ModuleMatcher ModuleMatcher::of(const std::string& organization, const std::string& name) {
  return ModuleMatcher(core::Module::apply(core::Organization(organization), core::ModuleName(name)));
}

bool ModuleMatcher::matches(const core::Module& module) const {
  return globMatches(matcher_.organization().value(), module.organization().value()) &&
         globMatches(matcher_.name().value(), module.name().value());
}

bool selects(const std::set<ModuleMatcher>& include, const std::set<ModuleMatcher>& exclude, bool includeByDefault,
             const core::Module& module) {
  for (const auto& m : exclude) {
    if (m.matches(module)) return false;
  }
  if (includeByDefault) return true;
  for (const auto& m : include) {
    if (m.matches(module)) return true;
  }
  return false;
}

}  // namespace pelorand::params
