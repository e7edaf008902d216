/*
 * Answers three accessors from one holder, which parses the embedded text at the first call and
 * keeps the table next to two fields copied out of it.
 */
#include "vorn/constants/build_info.h"

#include <cstddef>
#include <string_view>

extern const unsigned char vorn_constants_build_info_properties[];
extern const std::size_t vorn_constants_build_info_properties_size;

namespace vorn::constants {
namespace {

struct Holder {
  pelorand::util::Properties table;
  std::string vornVersion;
  std::string vornBinPlatform;
};

// A missing key gives the empty string, not a failure.
std::string field(const pelorand::util::Properties& table, std::string_view key) {
  return table.get(key).value_or(std::string());
}

const Holder& holder() {
  static const Holder h = [] {
    Holder built;
    // The size travels with the pointer, so the octets need no terminating zero; a text that does
    // not parse leaves an empty table and so two empty fields.
    built.table = pelorand::util::parseProperties(std::string_view(reinterpret_cast<const char*>(vorn_constants_build_info_properties),
                                                   vorn_constants_build_info_properties_size))
                      .value_or(pelorand::util::Properties());
    built.vornVersion = field(built.table, "vornVersion");
    built.vornBinPlatform = field(built.table, "vornBinPlatform");
    return built;
  }();
  return h;
}

}  // namespace

const std::string& BuildInfo::vornVersion() { return holder().vornVersion; }
const std::string& BuildInfo::vornBinPlatform() { return holder().vornBinPlatform; }
const pelorand::util::Properties& BuildInfo::buildInfoProperties() { return holder().table; }

}  // namespace vorn::constants
