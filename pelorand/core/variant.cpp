#include "pelorand/core/variant.h"

namespace pelorand::core {

// Variant records hash as h = 17 + hash(name), h = 37 * h + hash(field) per field, then 37 * h.
namespace {
std::int32_t productHash(std::string_view name, std::initializer_list<std::int32_t> fields) {
  std::uint32_t h = 17u + static_cast<std::uint32_t>(util::hashing::ofString(name));
  for (std::int32_t f : fields) h = 37u * h + static_cast<std::uint32_t>(f);
  return static_cast<std::int32_t>(37u * h);
}
}  // namespace

std::int32_t Variant::Configuration::hashCode() const noexcept {
  return productHash("Configuration", {configuration_.hashCode()});
}
std::any Variant::Configuration::productElement(int i) const {
  if (i != 0) throw IndexOutOfBounds(i);
  return configuration_;
}

std::int32_t Variant::Attributes::hashCode() const noexcept {
  return productHash("Attributes", {util::hashing::ofString(variantName_)});
}
std::any Variant::Attributes::productElement(int i) const {
  if (i != 0) throw IndexOutOfBounds(i);
  return variantName_;
}

const Variant& Variant::emptyConfiguration() {
  static const Variant value{Configuration(core::Configuration::empty())};
  return value;
}

std::optional<core::Configuration> Variant::asConfiguration() const {
  return std::visit([](const auto& v) { return v.asConfiguration(); }, v_);
}
bool Variant::isEmpty() const noexcept {
  return std::visit([](const auto& v) { return v.isEmpty(); }, v_);
}
std::strong_ordering operator<=>(const Variant& a, const Variant& b) noexcept {
  if (auto c = a.v_.index() <=> b.v_.index(); c != 0) return c;
  if (const auto* x = a.configuration()) return *x <=> *b.configuration();
  return *a.attributes() <=> *b.attributes();
}
std::int32_t Variant::hashCode() const noexcept {
  return std::visit([](const auto& v) { return v.hashCode(); }, v_);
}
std::string Variant::toString() const {
  return std::visit([](const auto& v) { return v.toString(); }, v_);
}

std::int32_t VariantPublication::hashCode() const noexcept {
  return productHash("VariantPublication", {util::hashing::ofString(name_), util::hashing::ofString(url_)});
}
std::any VariantPublication::productElement(int i) const {
  switch (i) {
    case 0: return name_;
    case 1: return url_;
    default: throw IndexOutOfBounds(i);
  }
}

}  // namespace pelorand::core
