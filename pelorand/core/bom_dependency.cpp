#include "pelorand/core/bom_dependency.h"

#include "pelorand/util/record/text_form.h"

namespace pelorand::core {

std::string BomDependency::toStringAsWritten() const {
  return util::text::framed("BomDependency", {module_.repr(), versionConstraint_.asString(), config_.toString(),
                                              util::text::show(forceOverrideVersions_)});
}

}  // namespace pelorand::core
