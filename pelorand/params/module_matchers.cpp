#include "pelorand/params/module_matchers.h"

#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/text_form.h"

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

std::int32_t ModuleMatchers::hashCode() const {
  util::hashing::Record h("ModuleMatchers");
  util::hashing::Unordered in, ex;
  for (const auto& m : include_) in.add(m.hashCode());
  for (const auto& m : exclude_) ex.add(m.hashCode());
  h.add(in.result()).add(ex.result()).addBool(includeByDefault_);
  return h.result();
}

std::string ModuleMatchers::toString() const {
  return util::text::framed("ModuleMatchers",
                            {util::text::show(include_), util::text::show(exclude_), util::text::show(includeByDefault_)});
}

}  // namespace pelorand::params
