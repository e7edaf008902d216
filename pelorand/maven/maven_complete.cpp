#include "pelorand/maven/maven_complete.h"

namespace pelorand::maven {

std::vector<std::string> MavenComplete::split0(std::string_view text, char separator, std::string_view prefix) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(separator, pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(pos, end - pos);
    if (!piece.empty() && piece.starts_with(prefix) && piece.back() == '/') {
      out.emplace_back(piece.substr(0, piece.size() - 1));
    }
    pos = end + 1;
  }
  return out;
}

}  // namespace pelorand::maven
