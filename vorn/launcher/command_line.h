// The first step of every launcher start: runtime tuning arguments and "-D" property
// arguments are taken out of the command line wherever they stand.
#pragma once

#include <string>
#include <vector>

namespace vorn::launcher {

class CommandLine {
 public:
  // Drops "-XX:..." and "-Xms", "-Xmx", "-Xmn", "-Xss" arguments, turns every "-Dname=value"
  // into a system property (the later one wins) and returns the other arguments in order.
  static std::vector<std::string> takeOutRuntimeArguments(const std::vector<std::string>& raw);
};

}  // namespace vorn::launcher
