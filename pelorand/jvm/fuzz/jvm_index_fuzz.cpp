// Decodes any bytes as both index forms and checks what comes out: every member limit holds,
// a decoded index gives the same result when decoded again, and a lookup of every name it
// holds ends in a value or an error text, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pelorand/jvm/jvm_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pelorand::jvm::JvmIndex;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto full = JvmIndex::fromBytes(input)) {
    if (full->content().size() > 1024) std::abort();
    auto again = JvmIndex::fromBytes(input);
    if (!again || !(*again == *full)) std::abort();
    for (const auto& [os, archs] : full->content()) {
      for (const auto& [arch, names] : archs) {
        for (const auto& [name, table] : names) {
          if (table.size() > 1024) std::abort();
          (void)full->lookup(name.substr(name.find('@') == std::string::npos ? 0 : name.find('@') + 1), "17", os, arch);
          (void)full->lookup(name, "latest.release", os, arch);
        }
      }
    }
  }
  if (auto short_ = JvmIndex::shortIndexFromBytes(input, "linux", "amd64")) {
    for (const auto& [name, table] : short_->content().at("linux").at("amd64")) {
      (void)short_->lookup(name, "[1,)", "linux", "amd64");
    }
  }
  return 0;
}
