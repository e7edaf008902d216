// The field view of records: `productArity`, `productElement(i)` (the field's value, an
// IndexOutOfBounds outside the record), `productPrefix` (the record's name) and
// `productIterator`, all fields in declaration order.
#pragma once

#include <any>
#include <vector>

namespace pelorand::core {

template <class Record>
std::vector<std::any> productIterator(const Record& record) {
  std::vector<std::any> fields;
  for (int i = 0; i < record.productArity(); ++i) fields.push_back(record.productElement(i));
  return fields;
}

}  // namespace pelorand::core
