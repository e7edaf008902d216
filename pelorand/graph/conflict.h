// Conflict: a request for a module that the retained version does not satisfy, found among
// the direct dependees of every reverse module tree, and its coloured text that shows who
// wanted which version.
//
//   for (const auto& c : Conflict::conflicted(resolution, false, false))
//     std::cerr << c.repr();   // "\norg.a:lib:2.0 (1.0 wanted)\n└─ org.b:app:1.0 wants …"
#pragma once

#include <string>
#include <vector>

#include "pelorand/core/module.h"
#include "pelorand/graph/reverse_module_tree.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/util/print/print.h"
#include "pelorand/util/record/record.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::graph {

class Conflict : public util::record::Derive<Conflict> {
 public:
  class Conflicted;

  Conflict(core::Module module, version::Version version0, version::VersionConstraint wantedVersionConstraint,
           bool wasExcluded, core::Module dependeeModule, version::VersionConstraint dependeeVersionConstraint);

  const core::Module& module() const noexcept { return module_; }
  const version::Version& version0() const noexcept { return version0_; }
  const version::VersionConstraint& wantedVersionConstraint() const noexcept { return wanted_; }
  bool wasExcluded() const noexcept { return wasExcluded_; }
  const core::Module& dependeeModule() const noexcept { return dependeeModule_; }
  const version::VersionConstraint& dependeeVersionConstraint() const noexcept { return dependeeConstraint_; }

  // The conflicts of a resolution, tree by tree and dependee by dependee. Failures of the
  // tree builds pass through.
  static std::vector<Conflicted> conflicted(const resolution::Resolution& resolution, bool withExclusions,
                                            bool semVer);
  // Whether a wanted constraint accepts a retained version; `semVer` relaxes plain versions
  // to their first two comparison items.
  static bool compatible(const version::VersionConstraint& wanted, const version::Version& retained, bool semVer);

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape(
        "Conflict", field("module", &Conflict::module_).text([](const core::Module& m) { return m.repr(); }),
        field("version0", &Conflict::version0_).hash([](const version::Version& v) { return hashText(v.repr()); }),
        field("wantedVersionConstraint", &Conflict::wanted_).hash([](const version::VersionConstraint& c) {
          return hashText(c.asString());
        }),
        field("wasExcluded", &Conflict::wasExcluded_),
        field("dependeeModule", &Conflict::dependeeModule_).text([](const core::Module& m) { return m.repr(); }),
        field("dependeeVersionConstraint", &Conflict::dependeeConstraint_)
            .hash([](const version::VersionConstraint& c) { return hashText(c.asString()); }));
  }
  static std::int32_t hashText(const std::string& s) { return util::hashing::ofString(s); }

  core::Module module_;
  version::Version version0_;
  version::VersionConstraint wanted_;
  bool wasExcluded_;
  core::Module dependeeModule_;
  version::VersionConstraint dependeeConstraint_;
};

class Conflict::Conflicted {
 public:
  explicit Conflicted(ReverseModuleTree::Node tree) : tree_(std::move(tree)) {}

  // The dependee whose request is not satisfied.
  const ReverseModuleTree::Node& tree() const noexcept { return tree_; }
  Conflict conflict() const;
  // The conflict's text with the colours of the coloured-output setting, read now.
  std::string repr() const;
  std::string repr(const util::Print::Colors& colors) const;

  friend bool operator==(const Conflicted&, const Conflicted&) = default;
  std::string toString() const { return "Conflicted(" + tree_.toString() + ")"; }

 private:
  ReverseModuleTree::Node tree_;
};

}  // namespace pelorand::graph

PELORAND_RECORD_STD_HASH(pelorand::graph::Conflict)
