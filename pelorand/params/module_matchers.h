// ModuleMatcher and ModuleMatchers: patterns that select modules, for the reconciliation
// entries of the resolution parameters and the strict rule. A pattern is "org:name" where
// "*" stands for any run of characters in either part. An exclude match always wins; a module
// matching neither set is selected only with `includeByDefault`.
#pragma once

#include <compare>
#include <cstdint>
#include <set>
#include <string>

#include "pelorand/core/module.h"
#include "pelorand/util/record/record.h"

namespace pelorand::params {

class ModuleMatcher : public util::record::Derive<ModuleMatcher> {
 public:
  // The organization and name patterns; a module's attributes play no part.
  explicit ModuleMatcher(core::Module matcher) : matcher_(std::move(matcher)) {}
  static ModuleMatcher of(const std::string& organization, const std::string& name);

  const core::Module& matcher() const noexcept { return matcher_; }
  bool matches(const core::Module& module) const;

  friend std::strong_ordering operator<=>(const ModuleMatcher& a, const ModuleMatcher& b) {
    return a.matcher_ <=> b.matcher_;
  }

 private:
  friend util::record::Access;
  // "ModuleMatcher(org:name)", hashed as its module.
  static constexpr auto recordShape() {
    return util::record::shape("ModuleMatcher", util::record::field("matcher", &ModuleMatcher::matcher_)
                                                    .text([](const core::Module& m) { return m.repr(); }))
        .withHash([](const ModuleMatcher& m) { return m.matcher_.hashCode(); });
  }
  core::Module matcher_;
};

// Whether `text` matches `pattern`, "*" matching any run of characters.
bool globMatches(std::string_view pattern, std::string_view text);

// Whether a module is selected by include and exclude patterns (see the header comment).
bool selects(const std::set<ModuleMatcher>& include, const std::set<ModuleMatcher>& exclude, bool includeByDefault,
             const core::Module& module);

class ModuleMatchers : public util::record::Derive<ModuleMatchers> {
 public:
  ModuleMatchers(std::set<ModuleMatcher> include, std::set<ModuleMatcher> exclude, bool includeByDefault = true)
      : include_(std::move(include)), exclude_(std::move(exclude)), includeByDefault_(includeByDefault) {}
  // Every module.
  static ModuleMatchers all() { return ModuleMatchers({}, {}, true); }

  const std::set<ModuleMatcher>& include() const noexcept { return include_; }
  const std::set<ModuleMatcher>& exclude() const noexcept { return exclude_; }
  bool includeByDefault() const noexcept { return includeByDefault_; }
  bool matches(const core::Module& module) const {
    return selects(include_, exclude_, includeByDefault_, module);
  }

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape(
        "ModuleMatchers", field("include", &ModuleMatchers::include_), field("exclude", &ModuleMatchers::exclude_),
        field("includeByDefault", &ModuleMatchers::includeByDefault_));
  }
  std::set<ModuleMatcher> include_;
  std::set<ModuleMatcher> exclude_;
  bool includeByDefault_;
};

}  // namespace pelorand::params
