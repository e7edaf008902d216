// Launcher failures: wrapping a file-system failure into the error that travels to the
// entry point, and the text that the entry point prints for an error and its causes.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "pelorand/util/async/error_text.h"

namespace vorn::launcher {

// Throws a std::runtime_error whose message describes the failure ("<what> <path>: <reason>"),
// with the std::filesystem::filesystem_error as its nested cause.
[[noreturn]] void throwFileSystemFailure(std::string_view what, const std::filesystem::path& path, std::error_code ec);

// The text the entry point prints for an error and its causes.
using pelorand::util::describeFailure;

}  // namespace vorn::launcher
