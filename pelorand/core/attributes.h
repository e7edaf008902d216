// Attributes: the (type, classifier) pair of a publication, the part of it that a dependency
// can ask for. A plain value, not interned.
#pragma once

#include <cstdint>
#include <string>

#include "pelorand/core/coordinates.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

class Attributes : public util::record::Derive<Attributes> {
 public:
  Attributes(Type type, Classifier classifier) : type_(std::move(type)), classifier_(std::move(classifier)) {}

  static const Attributes& empty();

  const Type& type() const noexcept { return type_; }
  const Classifier& classifier() const noexcept { return classifier_; }
  Attributes withType(Type type) const { return Attributes(std::move(type), classifier_); }
  Attributes withClassifier(Classifier classifier) const { return Attributes(type_, std::move(classifier)); }

  bool isEmpty() const noexcept { return type_.value().empty() && classifier_.value().empty(); }

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    return util::record::shape("Attributes", util::record::field("type", &Attributes::type_),
                               util::record::field("classifier", &Attributes::classifier_));
  }

  Type type_;
  Classifier classifier_;
};

}  // namespace pelorand::core

PELORAND_RECORD_STD_HASH(pelorand::core::Attributes)
