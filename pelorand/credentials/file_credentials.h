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
#include "pelorand/util/record/record.h"

namespace pelorand::credentials {

// A required file that is missing, or a file whose content cannot be read into entries.
// No message quotes a password.
class CredentialsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FileCredentials final : public Credentials, public util::record::Derive<FileCredentials> {
 public:
  explicit FileCredentials(std::string path, bool optional = true) : path_(std::move(path)), optional_(optional) {}

  const std::string& path() const noexcept { return path_; }
  bool optional() const noexcept { return optional_; }

  std::vector<DirectCredentials> get() const override;
  // The entries of a file's text; `origin` names it in messages.
  [[nodiscard]] static std::expected<std::vector<DirectCredentials>, std::string> parse(std::string_view content,
                                                                                        std::string_view origin);

  // "FileCredentials(path, optional)".
  std::string toString() const override { return util::record::text(*this); }
  bool sameAs(const Credentials& other) const override { return util::record::sameAs(*this, other); }
  std::int32_t hashCode() const override;

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    return util::record::shape("FileCredentials", util::record::field("path", &FileCredentials::path_),
                               util::record::field("optional", &FileCredentials::optional_));
  }
  std::string path_;
  bool optional_;
};

}  // namespace pelorand::credentials

PELORAND_RECORD_STD_HASH(pelorand::credentials::FileCredentials)
