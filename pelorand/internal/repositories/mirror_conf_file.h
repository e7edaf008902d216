// A mirror properties file named by the settings or by a resolution request, read into
// Maven and tree mirrors on every call. A missing optional file gives no mirrors.
//
//   auto mirrors = MirrorConfFile("/home/u/.config/pelorand/mirror.properties", true).mirrors();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pelorand/params/mirror.h"
#include "pelorand/util/record/record.h"

namespace pelorand::internal {

// A mirror file that is missing though required, holds an unknown mirror type, or cannot
// be read; `cause` holds the reader's own message when it wrapped one.
class MirrorFileFailure : public std::runtime_error {
 public:
  explicit MirrorFileFailure(const std::string& message, std::optional<std::string> cause = std::nullopt)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  const std::optional<std::string>& cause() const noexcept { return cause_; }

 private:
  std::optional<std::string> cause_;
};

// The file-system side of mirror files.
class PlatformMirrorConfFile {
 public:
  virtual ~PlatformMirrorConfFile() = default;
  virtual const std::string& path() const = 0;
  virtual bool optional() const = 0;
  // Throws MirrorFileFailure.
  std::vector<std::shared_ptr<const params::Mirror>> mirrors() const;
};

class MirrorConfFile final : public PlatformMirrorConfFile, public util::record::Derive<MirrorConfFile> {
 public:
  MirrorConfFile(std::string path, bool optional) : path_(std::move(path)), optional_(optional) {}
  const std::string& path() const override { return path_; }
  bool optional() const override { return optional_; }

 private:
  friend util::record::Access;
  // "MirrorConfFile(path, optional)".
  static constexpr auto recordShape() {
    return util::record::shape("MirrorConfFile", util::record::field("path", &MirrorConfFile::path_),
                               util::record::field("optional", &MirrorConfFile::optional_));
  }
  std::string path_;
  bool optional_;
};

}  // namespace pelorand::internal
