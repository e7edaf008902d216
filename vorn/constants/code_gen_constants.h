// Names fixed by the build tool's code generation that the launcher needs too.
#pragma once

#include <array>
#include <string_view>

namespace vorn::constants {

struct CodeGenConstants {
  // Root build file names, in search order: the first one present is the project's.
  static constexpr std::array<std::string_view, 3> rootBuildFileNames = {"build.vorn", "build.vorn.scala", "build.sc"};
};

}  // namespace vorn::constants
