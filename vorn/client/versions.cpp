#include "vorn/client/versions.h"

#include <cstddef>
#include <string_view>

#include "pelorand/util/properties.h"

extern const unsigned char vorn_client_versions_properties[];
extern const std::size_t vorn_client_versions_properties_size;

namespace vorn::client {
namespace {

struct Holder {
  std::string pelorandJvmIndexVersion;
  std::string jlineNativeVersion;
};

const Holder& holder() {
  static const Holder h = [] {
    auto table = pelorand::util::parseProperties(std::string_view(
        reinterpret_cast<const char*>(vorn_client_versions_properties), vorn_client_versions_properties_size))
                      .value_or(pelorand::util::Properties());
    auto field = [&](std::string_view key) {
      return table.get(key).value_or(std::string());
    };
    return Holder{field("pelorandJvmIndexVersion"), field("jlineNativeVersion")};
  }();
  return h;
}

}  // namespace

const std::string& Versions::pelorandJvmIndexVersion() { return holder().pelorandJvmIndexVersion; }
const std::string& Versions::jlineNativeVersion() { return holder().jlineNativeVersion; }

}  // namespace vorn::client
