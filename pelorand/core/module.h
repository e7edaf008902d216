// Module: a module independently of its version (organization, name, extra attributes).
// Interned: `Module::apply` hands back the one live instance of each value, so equal modules
// are usually one object and compare by pointer first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "pelorand/core/coordinates.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

class Module {
 public:
  using AttributeMap = std::map<std::string, std::string>;

  // Validates organization ("organization") then name ("module name") and interns; raises
  // InvalidCoordinate on an invalid text. Attribute keys and values are not restricted.
  static Module apply(Organization organization, ModuleName name, AttributeMap attributes = {});

  const Organization& organization() const noexcept;
  const ModuleName& name() const noexcept;
  const AttributeMap& attributes() const noexcept;

  Module withOrganization(Organization organization) const;
  Module withName(ModuleName name) const;
  Module withAttributes(AttributeMap attributes) const;
  Module copy(Organization organization, ModuleName name, AttributeMap attributes) const;
  // Organization and name without leading and trailing characters at or below U+0020.
  Module trim() const;

  // Attributes sorted by key as key=value joined by ";"; empty without attributes.
  std::string attributesStr() const;
  std::string nameWithAttributes() const;
  // organization ":" nameWithAttributes
  std::string repr() const;
  std::string toString() const { return repr(); }

  // "$" in the organization, the name, or any attribute key or value.
  bool hasProperties() const;
  std::int32_t hashCode() const noexcept;

  friend bool operator==(const Module& a, const Module& b) noexcept;
  // Orders by organization, name, then attributes (for ordered containers).
  friend std::strong_ordering operator<=>(const Module& a, const Module& b) noexcept;

  static int productArity() noexcept;
  std::string productPrefix() const;
  util::record::Element productElement(int i) const;

  // Number of entries in the module table (for tests and benchmarks).
  static std::size_t internedCount();
  // The shared data; equal live modules have the same one.
  const void* identity() const noexcept { return d_.get(); }

  struct Data;

 private:
  explicit Module(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  std::shared_ptr<const Data> d_;
};

}  // namespace pelorand::core

PELORAND_RECORD_STD_HASH(pelorand::core::Module)
