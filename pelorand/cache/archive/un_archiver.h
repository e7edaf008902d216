// Unpacking of a downloaded archive into a folder, and the decoders of the single-file
// compressed types. Every entry is written below the destination only: absolute names, ".."
// and writes through symbolic links are refused naming the entry, links are made with their
// own text and never followed, a link whose text is absolute or leads outside the
// destination (through the tree's other links too) is refused naming it, hard links only
// reach files unpacked in the same run, and device, FIFO and socket entries are skipped.
// Nothing unpacked is writable by group or others, setuid, setgid or sticky, and the umask
// applies to every file and folder. A file is as long as the data the archive
// holds for it (only a sparse tar entry is extended to its declared size, over its final
// hole), and an entry whose data ends before its declared size fails the run. The xz decoder
// may use 256 MiB at most.
#pragma once

#include "pelorand/cache/archive/archive_type.h"
#include "pelorand/cache/download/streams.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace pelorand::cache::archive {

struct ExtractError {
  std::string message;
  friend bool operator==(const ExtractError&, const ExtractError&) = default;
};

class UnArchiver {
 public:
  virtual ~UnArchiver() = default;
  // Writes the contents of `archive` below `destDir`, creating `destDir` and its parents first.
  // What was written before a failure stays.
  [[nodiscard]] virtual std::expected<void, ExtractError> extract(ArchiveType archiveType,
                                                                  const std::filesystem::path& archive,
                                                                  const std::filesystem::path& destDir,
                                                                  bool overwrite) const = 0;

  class OpenStream {
   public:
    virtual ~OpenStream() = default;
    // The decompressed content of `stream` for Gzip (every member) or Xz (the first stream
    // only); nothing is read before the caller reads, and closing it closes `stream`.
    // Any other type is refused.
    [[nodiscard]] virtual std::expected<std::unique_ptr<InputStream>, ExtractError> inputStream(
        ArchiveType archiveType, std::unique_ptr<InputStream> stream) const = 0;
  };

  class DefaultUnArchiver;
};

class UnArchiver::DefaultUnArchiver final : public UnArchiver, public UnArchiver::OpenStream {
 public:
  [[nodiscard]] std::expected<void, ExtractError> extract(ArchiveType archiveType,
                                                          const std::filesystem::path& archive,
                                                          const std::filesystem::path& destDir,
                                                          bool overwrite) const override;
  [[nodiscard]] std::expected<std::unique_ptr<InputStream>, ExtractError> inputStream(
      ArchiveType archiveType, std::unique_ptr<InputStream> stream) const override;
  friend bool operator==(const DefaultUnArchiver&, const DefaultUnArchiver&) { return true; }
};

}  // namespace pelorand::cache::archive
