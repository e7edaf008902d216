// Fuzzes the gzip decoder that a body sent with "Content-Encoding: gzip" is read through, in
// small reads and cut off past 1 MiB of decoded bytes, as a bounded transfer stops it.
#include "pelorand/cache/download/streams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand::cache;
  auto body = std::make_unique<MemoryInputStream>(std::string(reinterpret_cast<const char*>(data), size));
  auto decoded = gzipInputStream(std::move(body), 512);
  char buffer[4096];
  std::size_t total = 0;
  try {
    while (total <= (std::size_t{1} << 20)) {
      const std::int64_t n = decoded->read(buffer, sizeof buffer);
      if (n < 0) break;
      if (static_cast<std::size_t>(n) > sizeof buffer) __builtin_trap();
      total += static_cast<std::size_t>(n);
    }
  } catch (const std::runtime_error&) {
    // A broken or truncated stream: the failure a transfer reports.
  }
  decoded->close();
  return 0;
}
