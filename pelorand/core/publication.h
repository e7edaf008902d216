// Publication: one file of a module, named by artifact name, type, extension and classifier.
// Interned like modules: `Publication::apply` hands back the live instance of each value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pelorand/core/attributes.h"
#include "pelorand/core/coordinates.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

class Publication {
 public:
  // No field is validated.
  static Publication apply(std::string name, Type type, Extension ext, Classifier classifier);
  // Name "", all other fields empty; the first entry of the publication table.
  static const Publication& empty();

  const std::string& name() const noexcept;
  const Type& type() const noexcept;
  const Extension& ext() const noexcept;
  const Classifier& classifier() const noexcept;

  Publication withType(Type type) const;
  Publication withExt(Extension ext) const;
  Publication withClassifier(Classifier classifier) const;

  // A fresh (type, classifier) value.
  Attributes attributes() const { return Attributes(type(), classifier()); }
  bool isEmpty() const noexcept;
  // "$" in the type or the classifier.
  bool attributesHaveProperties() const;
  std::int32_t hashCode() const noexcept;

  friend bool operator==(const Publication& a, const Publication& b) noexcept;
  friend std::strong_ordering operator<=>(const Publication& a, const Publication& b) noexcept;

  // "Publication(" + name + ", " + type + ", " + ext + ", " + classifier + ")"
  std::string toString() const;

  static int productArity() noexcept;
  std::string productPrefix() const;
  util::record::Element productElement(int i) const;

  static std::size_t internedCount();
  const void* identity() const noexcept { return d_.get(); }

  struct Data;

 private:
  explicit Publication(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  std::shared_ptr<const Data> d_;
};

}  // namespace pelorand::core

PELORAND_RECORD_STD_HASH(pelorand::core::Publication)
