// One installable JDK found in the JVM index: where it runs, which distribution and build,
// and the archive to download.
#pragma once

#include <string>

#include "pelorand/cache/archive/archive_type.h"
#include "pelorand/util/record/record.h"

namespace pelorand::jvm {

class JvmIndexEntry : public util::record::Derive<JvmIndexEntry> {
 public:
  JvmIndexEntry(std::string os, std::string architecture, std::string name, std::string version,
                cache::archive::ArchiveType archiveType, std::string url)
      : os_(std::move(os)),
        architecture_(std::move(architecture)),
        name_(std::move(name)),
        version_(std::move(version)),
        archiveType_(archiveType),
        url_(std::move(url)) {}

  const std::string& os() const noexcept { return os_; }
  const std::string& architecture() const noexcept { return architecture_; }
  // The requested name, without the index's name prefix.
  const std::string& name() const noexcept { return name_; }
  // The version key exactly as the index holds it.
  const std::string& version() const noexcept { return version_; }
  cache::archive::ArchiveType archiveType() const noexcept { return archiveType_; }
  const std::string& url() const noexcept { return url_; }

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    return util::record::shape("JvmIndexEntry", util::record::field("os", &JvmIndexEntry::os_),
                               util::record::field("architecture", &JvmIndexEntry::architecture_),
                               util::record::field("name", &JvmIndexEntry::name_),
                               util::record::field("version", &JvmIndexEntry::version_),
                               util::record::field("archiveType", &JvmIndexEntry::archiveType_),
                               util::record::field("url", &JvmIndexEntry::url_));
  }
  std::string os_, architecture_, name_, version_;
  cache::archive::ArchiveType archiveType_;
  std::string url_;
};

}  // namespace pelorand::jvm

PELORAND_RECORD_STD_HASH(pelorand::jvm::JvmIndexEntry)
