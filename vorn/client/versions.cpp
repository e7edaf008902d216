/*
 * Looks up two version strings in a properties text linked into the executable, which both
 * accessors reach through one shared table.
 */
#include "vorn/client/versions.h"

#include <cstddef>

#include "pelorand/util/props/properties.h"

extern const unsigned char vorn_client_versions_properties[];
extern const std::size_t vorn_client_versions_properties_size;

namespace vorn::client {
namespace {

// The local static is built at the first call and lives until the program exits.
const pelorand::util::EmbeddedProperties& properties() {
  static const pelorand::util::EmbeddedProperties p(vorn_client_versions_properties, vorn_client_versions_properties_size);
  return p;
}

}  // namespace

const std::string& Versions::pelorandJvmIndexVersion() { return properties().get("pelorandJvmIndexVersion"); }
const std::string& Versions::jlineNativeVersion() { return properties().get("jlineNativeVersion"); }

}  // namespace vorn::client
