// The readable name of a C++ type, for messages that name one: `typeName(typeid(e))` gives
// "std::runtime_error" where `name()` gives the compiler's mangled form.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace pelorand::util {

// The demangled name, or the compiler's own when it does not demangle.
inline std::string typeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && demangled != nullptr ? std::string(demangled.get()) : std::string(type.name());
}

}  // namespace pelorand::util
