#include "pelorand/core/attributes.h"

#include "pelorand/os/never_destroyed.h"

namespace pelorand::core {

const Attributes& Attributes::empty() {
  static const os::NeverDestroyed<Attributes> value({Type::empty(), Classifier::empty()});
  return *value;
}

}  // namespace pelorand::core
