/*
 * Builds the texts of variant selection failures. Each factory composes its whole message at once
 * and hands it to the private constructor with a kind, so the error keeps no reference to the
 * module, version or candidates. The two factories that take candidates render them through desc
 * and then joined, while toString puts a type name chosen by kind before the stored message.
 */
#include "pelorand/core/variant_error.h"

#include <algorithm>

namespace pelorand::core {
namespace {

// The line break goes between entries only, so an empty list gives an empty text and the last
// entry has no newline after it.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> VariantError::desc(const Candidates& variants) {
  std::vector<std::string> out;
  out.reserve(variants.size());
  for (const auto& [variant, attributes] : variants) {
    std::vector<std::pair<std::string, std::string>> plain, marked;
    // Two groups are needed because '$' (0x24) sorts before letters: a single sorted list would
    // put the marked names first.
    for (const auto& entry : attributes) (entry.first.starts_with('$') ? marked : plain).push_back(entry);
    std::sort(plain.begin(), plain.end());
    std::sort(marked.begin(), marked.end());
    // Without attributes the loops below add nothing, and a variant "a" reads "a: {", a line
    // break, then "}".
    std::string d = variant.variantName() + ": {\n";
    for (const auto* group : {&plain, &marked}) {
      for (const auto& [name, value] : *group) d += "  " + name + ": " + value + "\n";
    }
    out.push_back(d + "}");
  }
  return out;
}

VariantError VariantError::NoVariantFound(const Module& module, const version::Version& version,
                                          const VariantSelector::AttributesBased& attributes,
                                          const Candidates& variants) {
  // With no candidates the message ends with the line break after "among:".
  return VariantError(Kind::NoVariantFound, "No variant found in " + module.repr() + ":" + version.repr() + " for " +
                                                attributes.repr() + " among:\n" + joined(desc(variants)));
}

VariantError VariantError::FoundTooManyVariants(const Module& module, const version::Version& version,
                                                const VariantSelector::AttributesBased& attributes,
                                                const Candidates& variants) {
  return VariantError(Kind::FoundTooManyVariants, "Found too many variants in " + module.repr() + ":" +
                                                      version.repr() + " for " + attributes.repr() + ":\n" +
                                                      joined(desc(variants)));
}

VariantError VariantError::CannotFindEquivalentVariants(const Module& module,
                                                        const version::VersionConstraint& versionConstraint,
                                                        const Configuration& configuration) {
  return VariantError(Kind::CannotFindEquivalentVariants, "Cannot find equivalent variants for configuration " +
                                                              configuration.value() + " of " + module.repr() + ":" +
                                                              versionConstraint.asString());
}

std::string VariantError::toString() const {
  std::string name;
  switch (kind_) {
    case Kind::NoVariantFound: name = "pelorand.error.VariantError$NoVariantFound"; break;
    case Kind::FoundTooManyVariants: name = "pelorand.error.VariantError$FoundTooManyVariants"; break;
    case Kind::CannotFindEquivalentVariants: name = "pelorand.error.VariantError$CannotFindEquivalentVariants"; break;
  }
  return name + ": " + message();
}

}  // namespace pelorand::core
