// Attributes: the (type, classifier) pair of a publication, the part of it that a dependency
// can ask for. A plain value, not interned.
#pragma once

#include <any>
#include <cstdint>
#include <string>

#include "pelorand/core/coordinates.h"

namespace pelorand::core {

class Attributes {
 public:
  Attributes(Type type, Classifier classifier) : type_(std::move(type)), classifier_(std::move(classifier)) {}

  static const Attributes& empty();

  const Type& type() const noexcept { return type_; }
  const Classifier& classifier() const noexcept { return classifier_; }
  Attributes withType(Type type) const { return Attributes(std::move(type), classifier_); }
  Attributes withClassifier(Classifier classifier) const { return Attributes(type_, std::move(classifier)); }

  bool isEmpty() const noexcept { return type_.value().empty() && classifier_.value().empty(); }

  friend bool operator==(const Attributes&, const Attributes&) = default;
  std::int32_t hashCode() const noexcept {
    return util::hashing::Record("Attributes").add(type_.hashCode()).add(classifier_.hashCode()).result();
  }
  // "Attributes(" + type's text form + ", " + classifier's text form + ")"
  std::string toString() const { return "Attributes(" + type_.toString() + ", " + classifier_.toString() + ")"; }

  int productArity() const noexcept { return 2; }
  std::any productElement(int i) const;
  std::string productPrefix() const { return "Attributes"; }

 private:
  Type type_;
  Classifier classifier_;
};

}  // namespace pelorand::core

template <>
struct std::hash<pelorand::core::Attributes> {
  std::size_t operator()(const pelorand::core::Attributes& a) const noexcept {
    return pelorand::util::hashing::spread(a.hashCode());
  }
};
