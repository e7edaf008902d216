// Fuzzes the reading of a "WWW-Authenticate" value into a Basic realm.
#include "pelorand/cache/download/connection_builder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)pelorand::cache::BasicRealm::unapply(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
