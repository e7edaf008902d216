// The bound on a text read whole and parsed: a POM, a metadata or Gradle module file, an Ivy
// file, a directory listing, a configuration store, the JVM index. No real one comes near it,
// so one past it is refused, counted on its decoded bytes and before it is held whole.
#pragma once

#include <cstddef>

namespace pelorand::util {

inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;

}  // namespace pelorand::util
