/*
 * Reads artifacts from local file: URLs: fileUrlPath turns the URL into a path, and fileFetch
 * wraps the read in a delayed task that reports failures as error text.
 */
#include "testing/file_fetch.h"

#include <cerrno>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

std::optional<std::string> fileUrlPath(std::string_view url) {
  if (!url.starts_with("file:")) return std::nullopt;
  std::string_view rest = url.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // An empty authority or "localhost" names this machine; other hosts are not local.
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands.
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      path += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

pelorand::core::Fetch fileFetch() {
  using Either = std::expected<std::string, std::string>;
  return [](const pelorand::core::Artifact& artifact) {
    std::string url = artifact.url();
    // The URL is captured by value, so the task does not depend on the artifact still existing
    // when it runs.
    return pelorand::util::EitherT<std::string, std::string>(pelorand::util::Task<Either>::delay([url]() -> Either {
      auto path = fileUrlPath(url);
      if (!path) return std::unexpected("Not a local file URL: " + pelorand::core::Artifact::maskUserInfo(url));
      std::error_code ec;
      // With ec, is_directory does not throw; on an error it returns false and the open below
      // reports the failure.
      if (url.ends_with('/') || std::filesystem::is_directory(*path, ec)) {
        return std::unexpected("Not a file (folder listings are not served): " + *path);
      }
      std::ifstream in(*path, std::ios::binary);
      if (!in) return std::unexpected("Not found: " + *path + " (" + std::strerror(errno) + ")");
      std::ostringstream text;
      text << in.rdbuf();
      if (in.bad()) return std::unexpected("Error reading " + *path);
      return text.str();
    }));
  };
}

}  // namespace testing_support
