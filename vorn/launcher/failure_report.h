// Launcher failures: wrapping a file-system failure into the error that travels to the
// entry point, and the text that the entry point prints for an error and its causes.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vorn::launcher {

// Throws a std::runtime_error whose message describes the failure ("<what> <path>: <reason>"),
// with the std::filesystem::filesystem_error as its nested cause.
[[noreturn]] void throwFileSystemFailure(std::string_view what, const std::filesystem::path& path, std::error_code ec);

// "<type>: <message>" for the error, then one "Caused by: <type>: <message>" line per nested
// cause, each line ended by "\n".
std::string describeFailure(std::exception_ptr failure);

}  // namespace vorn::launcher
