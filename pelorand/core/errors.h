// The exceptions of the data model. Expected failures are values; these are only raised for
// arguments that must never be invalid (an invalid coordinate reaching a record constructor),
// for a field index outside a record, and for states that cannot arise. Each is a named type
// so that a repository reading downloaded metadata can catch it and fail that one module.
#pragma once

#include <stdexcept>
#include <string>

#include "pelorand/util/record/record.h"

namespace pelorand::core {

// A coordinate text that breaks repository and cache paths reached a record constructor;
// the message is the validation text, without prefix.
class InvalidCoordinate : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A record's field view was asked for a position it does not have; the message is the
// position in decimal.
using IndexOutOfBounds = util::record::IndexOutOfBounds;

// A branch that the types make unreachable was reached.
class CannotHappen : public std::logic_error {
 public:
  CannotHappen() : std::logic_error("Cannot happen") {}
};

}  // namespace pelorand::core
