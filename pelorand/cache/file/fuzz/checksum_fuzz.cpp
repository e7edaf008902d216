// Fuzzes the reading of a checksum file's content into the digest it denotes, and checks the
// form of what it gives: lower-case base 16 without leading zeros.
#include "pelorand/cache/file/cache_checksum.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto sum = pelorand::cache::CacheChecksum::parseRawChecksum(content);
  if (!sum) return 0;
  if (sum->empty() || (sum->size() > 1 && sum->front() == '0')) __builtin_trap();
  for (const char c : *sum) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) __builtin_trap();
  }
  return 0;
}
