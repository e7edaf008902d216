#include "vorn/constants/build_info.h"

#include <cstddef>

extern const unsigned char vorn_constants_build_info_properties[];
extern const std::size_t vorn_constants_build_info_properties_size;

namespace vorn::constants {
namespace {

const pelorand::util::EmbeddedProperties& properties() {
  static const pelorand::util::EmbeddedProperties p(vorn_constants_build_info_properties, vorn_constants_build_info_properties_size);
  return p;
}

}  // namespace

const std::string& BuildInfo::vornVersion() { return properties().get("vornVersion"); }
const std::string& BuildInfo::vornBinPlatform() { return properties().get("vornBinPlatform"); }
const pelorand::util::Properties& BuildInfo::buildInfoProperties() { return properties().table(); }

}  // namespace vorn::constants
