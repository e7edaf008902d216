#include "pelorand/core/attributes.h"

namespace pelorand::core {

const Attributes& Attributes::empty() {
  static const Attributes value{Type::empty(), Classifier::empty()};
  return value;
}

}  // namespace pelorand::core
