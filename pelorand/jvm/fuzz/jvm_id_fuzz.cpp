// Reads any bytes as a JVM id and as the output of the system JVM probe, and checks what
// comes out: a separated id splits back into its text, a completed bare version ends in
// one "+" added to it, and a probed home stands on a "java.home = " line of the output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pelorand/jvm/java_home.h"
#include "pelorand/jvm/jvm_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pelorand::jvm::JvmCache;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parsed = JvmCache::idToNameVersion(input, std::string("temurin"), std::string("[1,)"));
  if (parsed) {
    const auto& [name, version] = *parsed;
    const bool separated = input.find('@') != std::string_view::npos || input.find(':') != std::string_view::npos;
    if (separated) {
      if (input.size() != name.size() + 1 + version.size()) std::abort();
      if (!input.starts_with(name) || !input.ends_with(version)) std::abort();
    } else if (name == "temurin" && version != "[1,)") {
      if (!version.ends_with('+')) std::abort();
      std::string_view stem(version);
      stem.remove_suffix(1);
      if (stem != input && std::string(stem) + "+" != input) std::abort();
    }
  }
  if (const auto home = pelorand::jvm::JavaHome::javaHomeFromProperties(input)) {
    if (input.find("java.home = " + home->string()) == std::string_view::npos) std::abort();
  }
  return 0;
}
