/*
 * Serves build constants from a properties text linked into the executable as a byte array and its
 * size.
 */
#include "vorn/client/build_info.h"

#include <cstddef>

extern const unsigned char vorn_client_build_info_properties[];
extern const std::size_t vorn_client_build_info_properties_size;

namespace vorn::client {
namespace {

const pelorand::util::EmbeddedProperties& properties() {
  // Built on the first call, once even when threads race, and kept until exit, so the returned
  // reference stays usable.
  static const pelorand::util::EmbeddedProperties p(vorn_client_build_info_properties,
                                               vorn_client_build_info_properties_size);
  return p;
}

}  // namespace

const std::string& BuildInfo::vornVersion() { return properties().get("vornVersion"); }
const std::string& BuildInfo::defaultJvmId() { return properties().get("defaultJvmId"); }
const pelorand::util::Properties& BuildInfo::buildInfoProperties() { return properties().table(); }

}  // namespace vorn::client
