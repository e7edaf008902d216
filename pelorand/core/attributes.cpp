#include "pelorand/core/attributes.h"

namespace pelorand::core {

const Attributes& Attributes::empty() {
  // Never destroyed: work still running on pool threads may read it while the process exits.
  static const Attributes& value = *new Attributes{Type::empty(), Classifier::empty()};
  return value;
}

}  // namespace pelorand::core
