/*
 * Composes the text of resolution errors and folds several errors into one. The constructors hand
 * finished text to the base class, so reading a message later renders nothing. For the conflict
 * report, the modules left in conflict become the roots of reverse trees, and each tree becomes
 * one block: a header that joins the wanted versions, then the dependees, drawn line by line.
 * Colours are passed down through all of these steps, so the coloured-output setting is read in a
 * single place, the overload that takes no colours.
 */
#include "pelorand/error/resolution_error.h"

#include <algorithm>
#include <optional>

#include "pelorand/error/conflict/unsatisfied_rule.h"
#include "pelorand/graph/reverse_module_tree.h"
#include "pelorand/resolution/relocations.h"
#include "pelorand/util/text/colored_output.h"
#include "pelorand/util/text/tree.h"

namespace pelorand::error {

using core::Module;
using graph::ReverseModuleTree;
using version::Version;
using version::VersionConstraint;

namespace {

// Indents every line by two spaces, so that a multi-line repository error stays under its heading:
// "a\nb" becomes "  a\n  b".
std::string indented(const std::string& text) {
  std::string out = "  ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

std::string cantDownloadMessage(const Module& module, const VersionConstraint& constraint,
                                const std::vector<std::string>& errors) {
  std::string out = "Error downloading " + module.repr() + ":" + constraint.asString() + "\n";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    // The separator goes before each entry but the first, so the message does not end in a newline
    // of its own.
    if (i) out += '\n';
    out += indented(errors[i]);
  }
  return out;
}

std::string severalMessage(const ResolutionError::Simple& head,
                           const std::vector<std::shared_ptr<const ResolutionError::Simple>>& tail) {
  std::string out = head.message();
  for (const auto& e : tail) {
    out += '\n';
    out += e->message();
  }
  return out;
}

// A total order by organization, then name, then the name with its attributes. The last step
// separates modules that differ in attributes alone; without it their order in the report would be
// left to the sort.
bool moduleLess(const Module& a, const Module& b) {
  if (int c = a.organization().value().compare(b.organization().value())) return c < 0;
  if (int c = a.name().value().compare(b.name().value())) return c < 0;
  return a.nameWithAttributes() < b.nameWithAttributes();
}

// Constraints with a preferred version first, then by that version (else the lower bound,
// else the empty version).
std::string wantedVersions(const std::vector<ReverseModuleTree::Node>& dependees) {
  std::vector<VersionConstraint> wanted;
  for (const auto& d : dependees) {
    const auto& c = d.dependsOnVersionConstraint();
    // Several dependees often ask for the same constraint; keeping the first of each stops the
    // header from repeating it.
    if (std::find(wanted.begin(), wanted.end(), c) == wanted.end()) wanted.push_back(c);
  }
  struct Keyed {
    bool noPreferred;
    Version version;
    VersionConstraint constraint;
  };
  std::vector<Keyed> keyed;
  for (const auto& c : wanted) {
    const auto& preferred = c.preferred();
    Version v = preferred ? *preferred : c.interval().from() ? *c.interval().from() : Version("");
    keyed.push_back({!preferred.has_value(), std::move(v), c});
  }
  // The flag outranks the version: a constraint that prefers 2.0 comes before a range that starts
  // at 1.0. Constraints with equal keys stay in dependee order because the sort is stable.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.noPreferred != b.noPreferred) return !a.noPreferred;
    return a.version.compare(b.version) < 0;
  });
  std::string out;
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (i) out += " or ";
    out += keyed[i].constraint.asString();
  }
  return out;
}

// Draws one dependee. Yellow marks a request that the retained version still meets, red one that
// it does not. An exclusion is handled first and returns early, so it never shows a wanted
// version.
std::string lineOf(const ReverseModuleTree::Node& x, const Module& conflicting, const util::Print::Colors& colors) {
  const std::string endorsed = x.endorsedDependsOn() ? " (endorsed dependency)" : "";
  if (x.excludedDependsOn()) {
    return colors.yellow() + "(excluded by)" + colors.reset() + " " + x.module().repr() + ":" +
           x.retainedVersion0().repr();
  }
  const auto& wanted = x.dependsOnVersionConstraint();
  if (x.dependsOnModule() == conflicting) {
    std::string shown;
    bool compatible;
    // A module that depends on itself and has no retained version would print an empty version, so
    // its reconciled constraint is shown instead and the line is not marked red.
    if (x.retainedVersion0().repr().empty() && x.module() == x.dependsOnModule()) {
      shown = x.reconciledVersionConstraint().asString();
      compatible = true;
    } else {
      shown = x.retainedVersion0().repr();
      compatible = util::Print::compatibleVersions(wanted, x.dependsOnRetainedVersion0());
    }
    return x.module().repr() + ":" + shown + " " + (compatible ? colors.yellow() : colors.red()) + "wants " +
           wanted.asString() + endorsed + colors.reset();
  }
  // Further up the tree the edge leads to some other module, so the wanted text names that module
  // too, and is left out when it equals the retained version.
  if (wanted.asString() != x.dependsOnRetainedVersion0().repr()) {
    const bool compatible = util::Print::compatibleVersions(wanted, x.dependsOnRetainedVersion0());
    return x.module().repr() + ":" + x.retainedVersion0().repr() + " " + (compatible ? colors.yellow() : colors.red()) +
           "wants " + x.dependsOnModule().repr() + ":" + wanted.asString() + endorsed + colors.reset();
  }
  return x.module().repr() + ":" + x.retainedVersion0().repr();
}

std::string blockOf(const ReverseModuleTree::Node& root, const util::Print::Colors& colors) {
  using Node = ReverseModuleTree::Node;
  const Module& conflicting = root.module();
  const auto top = root.dependees();
  const std::string header = conflicting.repr() + ":" + wantedVersions(top) + " wanted by";
  // Endorsed dependees are dropped below the first level. The direct dependees in top are not
  // filtered, so an endorsed request for the conflicting module itself still appears, with its
  // suffix.
  util::Tree<Node> tree(top, [](const Node& n) {
    auto all = n.dependees();
    std::erase_if(all, [](const Node& d) { return d.endorsedDependsOn(); });
    return all;
  });
  const std::string text =
      tree.customRender(false, "  ", std::string(), [&](const Node& x) { return lineOf(x, conflicting, colors); });
  return header + "\n\n" + text + "\n";
}

}  // namespace

// Unpacks each Several into its parts before building a new one, which keeps the result one level
// deep. With Several(a, [b]) as head and c, Several(d, [e]) as tail, the result is Several(a, [b,
// c, d, e]).
std::shared_ptr<const ResolutionError> ResolutionError::from(
    std::shared_ptr<const ResolutionError> head, const std::vector<std::shared_ptr<const ResolutionError>>& tail) {
  std::vector<std::shared_ptr<const Simple>> flat;
  auto add = [&](const std::shared_ptr<const ResolutionError>& e) {
    if (auto several = std::dynamic_pointer_cast<const Several>(e)) {
      flat.push_back(several->head());
      flat.insert(flat.end(), several->tail().begin(), several->tail().end());
    } else {
      // The cast is unchecked: it relies on every error that is not a Several deriving from
      // Simple. A new class derived directly from ResolutionError would break this.
      flat.push_back(std::static_pointer_cast<const Simple>(e));
    }
  };
  add(head);
  for (const auto& e : tail) add(e);
  if (flat.size() == 1) return flat.front();
  auto first = flat.front();
  flat.erase(flat.begin());
  return std::make_shared<Several>(std::move(first), std::move(flat));
}

std::string ResolutionError::conflictingDependenciesErrorMessage(const resolution::Resolution& resolution,
                                                                 const util::Print::Colors& colors) {
  std::vector<Module> roots;
  for (const auto& d : resolution.conflicts()) {
    // Several conflicting dependencies can name the same module, which should give one tree and
    // one block.
    if (std::find(roots.begin(), roots.end(), d.module()) == roots.end()) roots.push_back(d.module());
  }
  // Sorting makes the order of the roots independent of the order in which conflicts() yields
  // them.
  std::sort(roots.begin(), roots.end(), moduleLess);
  return conflictingDependenciesReport(ReverseModuleTree::apply(resolution, roots, false), colors);
}

std::string ResolutionError::conflictingDependenciesReport(const std::vector<ReverseModuleTree::Node>& trees,
                                                           const util::Print::Colors& colors) {
  std::string out = "Conflicting dependencies:\n";
  bool first = true;
  for (const auto& tree : trees) {
    // Each block already ends in a newline, so this one leaves a blank line between blocks.
    if (!first) out += '\n';
    first = false;
    out += blockOf(tree, colors);
  }
  return out;
}

std::string ResolutionError::conflictingDependenciesErrorMessage(const resolution::Resolution& resolution) {
  return conflictingDependenciesErrorMessage(
      resolution, util::Print::Colors::forColoredOutput(util::compatibility::coloredOutput()));
}

// The base is initialized before the members, so the message is built while the module, constraint
// and errors are still intact, and they are moved from afterwards.
ResolutionError::CantDownloadModule::CantDownloadModule(resolution::Resolution resolution, Module module,
                                                        VersionConstraint versionConstraint,
                                                        std::vector<std::string> perRepositoryErrors)
    : Simple(std::move(resolution), cantDownloadMessage(module, versionConstraint, perRepositoryErrors)),
      module_(std::move(module)),
      versionConstraint_(std::move(versionConstraint)),
      perRepositoryErrors_(std::move(perRepositoryErrors)) {}

ResolutionError::MaximumIterationReached::MaximumIterationReached(resolution::Resolution resolution)
    : Simple(std::move(resolution), "Maximum number of iterations reached") {}

// The resolution is copied, not moved, because the message argument reads it too and the
// evaluation order of the two arguments is unspecified.
ResolutionError::ConflictingDependencies::ConflictingDependencies(resolution::Resolution resolution,
                                                                  std::unordered_set<core::Dependency> dependencies)
    : Simple(resolution, conflictingDependenciesErrorMessage(resolution)), dependencies_(std::move(dependencies)) {}

ResolutionError::RelocationCycle::RelocationCycle(resolution::Resolution resolution,
                                                  std::vector<resolution::ProjectKey> chain)
    : Simple(std::move(resolution), resolution::relocationCycleText(chain)), chain_(std::move(chain)) {}

// The conflict is stored twice, as the generic cause and under its own type. Converting it to an
// exception pointer needs the full type, hence the include of unsatisfied_rule.h.
ResolutionError::UnsatisfiableRule::UnsatisfiableRule(resolution::Resolution resolution,
                                                      std::shared_ptr<const conflict::Rule> rule,
                                                      std::shared_ptr<const conflict::UnsatisfiedRule> conflict,
                                                      std::string message)
    : Simple(std::move(resolution), std::move(message), conflict), rule_(std::move(rule)), conflict_(conflict) {}

// The base reads head and tail before the members take them over; head must not be null, since it
// supplies the resolution of the whole group.
ResolutionError::Several::Several(std::shared_ptr<const Simple> head, std::vector<std::shared_ptr<const Simple>> tail)
    : ResolutionError(head->resolution(), severalMessage(*head, tail)), head_(std::move(head)), tail_(std::move(tail)) {}

}  // namespace pelorand::error
