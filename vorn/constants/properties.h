// Reading the properties-file text (key=value lines, "#" and "!" comments, backslash escapes,
// continued lines) in which the launcher's build constants are compiled in.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vorn::constants {

using PropertiesTable = std::map<std::string, std::string, std::less<>>;

// Parses a whole properties text; a repeated key keeps its last value.
PropertiesTable parseProperties(std::string_view text);

}  // namespace vorn::constants
