#include "pelorand/core/attributes.h"

namespace pelorand::core {

const Attributes& Attributes::empty() {
  static const Attributes value{Type::empty(), Classifier::empty()};
  return value;
}

std::any Attributes::productElement(int i) const {
  switch (i) {
    case 0: return type_;
    case 1: return classifier_;
    default: throw IndexOutOfBounds(i);
  }
}

}  // namespace pelorand::core
