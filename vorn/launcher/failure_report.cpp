#include "vorn/launcher/failure_report.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace vorn::launcher {
namespace {

std::string typeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                    std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // std::throw_with_nested wraps the thrown type; show the type that was thrown.
  constexpr std::string_view nested = "std::_Nested_exception<";
  if (name.starts_with(nested) && name.ends_with(">")) name = name.substr(nested.size(), name.size() - nested.size() - 1);
  return name;
}

void describe(std::exception_ptr failure, std::string& out, int depth) {
  if (depth > 0) out += "Caused by: ";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    out += typeName(typeid(e)) + ": " + e.what() + "\n";
    if (depth >= 16) return;
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e); nested && nested->nested_ptr()) {
      describe(nested->nested_ptr(), out, depth + 1);
    }
  } catch (...) {
    out += "unknown failure\n";
  }
}

}  // namespace

void throwFileSystemFailure(std::string_view what, const std::filesystem::path& path, std::error_code ec) {
  const std::string message = std::string(what) + " " + path.string() + ": " + ec.message();
  try {
    throw std::filesystem::filesystem_error(std::string(what), path, ec);
  } catch (...) {
    std::throw_with_nested(std::runtime_error(message));
  }
}

std::string describeFailure(std::exception_ptr failure) {
  std::string out;
  if (failure) describe(failure, out, 0);
  return out;
}

}  // namespace vorn::launcher
