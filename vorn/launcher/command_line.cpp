/*
 * Filters the raw arguments in one pass: tuning arguments are dropped, property definitions are
 * stored, and the rest keep their order.
 */
#include "vorn/launcher/command_line.h"

#include <string_view>

#include "pelorand/util/props/system_properties.h"

namespace vorn::launcher {
namespace {

bool isRuntimeTuning(std::string_view arg) {
  if (arg.starts_with("-XX:")) return true;
  for (std::string_view size : {"-Xms", "-Xmx", "-Xmn", "-Xss"}) {
    if (arg.starts_with(size)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> CommandLine::takeOutRuntimeArguments(const std::vector<std::string>& raw) {
  std::vector<std::string> args;
  for (const std::string& arg : raw) {
    if (isRuntimeTuning(arg)) continue;
    // The split is at the first "=", so "-Dx=1=2" sets "x" to "1=2". "-Dflag" has no "=" and stays
    // an ordinary argument.
    const std::string_view rest = std::string_view(arg).substr(arg.starts_with("-D") ? 2 : 0);
    const std::size_t eq = rest.find('=');
    if (arg.starts_with("-D") && eq != std::string_view::npos) {
      pelorand::util::SystemProperties::set(rest.substr(0, eq), rest.substr(eq + 1));
      continue;
    }
    args.push_back(arg);
  }
  return args;
}

}  // namespace vorn::launcher
