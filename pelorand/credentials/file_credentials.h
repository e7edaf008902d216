// FileCredentials: a credentials properties file, read anew at each `get`. Entries are the
// keys ending in ".username" with their ".password", ".host", ".realm", ".auto",
// ".https-only" and ".pass-on-redirect" siblings, in the order of the file.
//
//   FileCredentials file("/home/u/.config/pelorand/credentials.properties");
//   for (const auto& c : file.get()) ...   // throws CredentialsFileError when malformed
#pragma once

#include <cstdint>
#include <expected>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/credentials/credentials.h"
#include "pelorand/credentials/direct_credentials.h"

namespace pelorand::credentials {

// A required file that is missing, or a file whose content cannot be read into entries.
// No message quotes a password.
class CredentialsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FileCredentials final : public Credentials {
 public:
  explicit FileCredentials(std::string path, bool optional = true) : path_(std::move(path)), optional_(optional) {}

  const std::string& path() const noexcept { return path_; }
  bool optional() const noexcept { return optional_; }

  std::vector<DirectCredentials> get() const override;
  // The entries of a file's text; `origin` names it in messages.
  [[nodiscard]] static std::expected<std::vector<DirectCredentials>, std::string> parse(std::string_view content,
                                                                                        std::string_view origin);

  friend bool operator==(const FileCredentials& a, const FileCredentials& b) {
    return a.path_ == b.path_ && a.optional_ == b.optional_;
  }
  std::int32_t hashCode() const;
  std::string toString() const override;

 private:
  std::string path_;
  bool optional_;
};

}  // namespace pelorand::credentials
