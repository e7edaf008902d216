#include "pelorand/core/bom_dependency.h"

#include "pelorand/core/errors.h"
#include "pelorand/util/hashing.h"
#include "pelorand/util/text_form.h"

namespace pelorand::core {

std::int32_t BomDependency::hashCode() const {
  return util::hashing::Record("BomDependency")
      .add(module_.hashCode())
      .add(static_cast<std::int32_t>(versionConstraint_.hash()))
      .add(config_.hashCode())
      .addBool(forceOverrideVersions_)
      .result();
}

std::string BomDependency::toString() const {
  return util::text::framed("BomDependency", {module_.repr(), versionConstraint_.toString(), config_.toString(),
                                        util::text::show(forceOverrideVersions_)});
}

std::string BomDependency::toStringAsWritten() const {
  return util::text::framed("BomDependency", {module_.repr(), versionConstraint_.asString(), config_.toString(),
                                        util::text::show(forceOverrideVersions_)});
}

std::any BomDependency::productElement(int i) const {
  switch (i) {
    case 0: return module_;
    case 1: return versionConstraint_;
    case 2: return config_;
    case 3: return forceOverrideVersions_;
    default: throw IndexOutOfBounds(i);
  }
}

}  // namespace pelorand::core
