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

class MirrorConfFile final : public PlatformMirrorConfFile {
 public:
  MirrorConfFile(std::string path, bool optional) : path_(std::move(path)), optional_(optional) {}
  const std::string& path() const override { return path_; }
  bool optional() const override { return optional_; }

  friend bool operator==(const MirrorConfFile& a, const MirrorConfFile& b) {
    return a.path_ == b.path_ && a.optional_ == b.optional_;
  }
  std::int32_t hashCode() const;
  std::string toString() const { return "MirrorConfFile(" + path_ + ", " + (optional_ ? "true" : "false") + ")"; }

 private:
  std::string path_;
  bool optional_;
};

}  // namespace pelorand::internal
