// Any bytes through the module file decoder and, when they decode, the conversion to a
// project: a value, an error, or one of the conversion's two refusals, never a crash, leak
// or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelorand/core/errors.h"
#include "pelorand/maven/gradle_module.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = maven::GradleModule::codec().decode(text);
  if (!decoded) {
    (void)decoded.error().message();
    return 0;
  }
  (void)decoded->toString();
  for (const auto& v : decoded->variants()) (void)v.attributesMap();
  try {
    (void)decoded->project(std::nullopt).toString();
    (void)decoded->project(maven::GradleModule::Component("org", "lib", "1.0")).hashCode();
  } catch (const maven::VersionShapeError&) {
  } catch (const core::InvalidCoordinate&) {
  }
  return 0;
}
