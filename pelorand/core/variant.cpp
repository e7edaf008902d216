/*
 * Hands the queries of a Variant to whichever case it holds, and orders two variants by case
 * before content.
 */
#include "pelorand/core/variant.h"

#include "pelorand/os/never_destroyed.h"

namespace pelorand::core {

const Variant& Variant::emptyConfiguration() {
  static const os::NeverDestroyed<Variant> value({Configuration(core::Configuration::empty())});
  return *value;
}

std::optional<core::Configuration> Variant::asConfiguration() const {
  return visitCase([](const auto& v) { return v.asConfiguration(); });
}
bool Variant::isEmpty() const noexcept {
  return visitCase([](const auto& v) { return v.isEmpty(); });
}
std::strong_ordering operator<=>(const Variant& a, const Variant& b) noexcept {
  // Past this test both sides hold the same case, so the pointer read from b below matches the one
  // from a.
  if (auto c = a.v_.index() <=> b.v_.index(); c != 0) return c;
  if (const auto* x = a.configuration()) return *x <=> *b.configuration();
  return *a.attributes() <=> *b.attributes();
}

}  // namespace pelorand::core
