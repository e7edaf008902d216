// `MavenComplete::split0`: the folder entries (lines ending with "/") of a plain-text listing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelorand::maven {

struct MavenComplete {
  // Pieces between separators that start with `prefix`, are not empty and end with "/",
  // without that "/", in order. Pieces are not trimmed. The entry keeps the prefix.
  static std::vector<std::string> split0(std::string_view text, char separator, std::string_view prefix);
};

}  // namespace pelorand::maven
