// The kinds of archive a JDK (or any unpacked artifact) comes in, and the descriptor names
// the JVM index uses for them ("zip", "tgz", "gz", ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorand::cache::archive {

class ArchiveType {
 public:
  enum class Value { Zip, Ar, Tar, Tgz, Tbz2, Txz, Tzst, Gzip, Xz };

  static const ArchiveType Zip, Ar, Tar, Tgz, Tbz2, Txz, Tzst, Gzip, Xz;

  // The type whose descriptor name is exactly `name` (case-sensitive); none otherwise.
  static std::optional<ArchiveType> parse(std::string_view name);
  // The type of content that media-type detection reports as `mediaType` (exact); none for
  // zip, ar, bzip2, zstd and anything else: a compressed tar is told in two steps through `tar`.
  static std::optional<ArchiveType> fromMimeType(std::string_view mediaType);
  // The type told by the very end of a URL (case-sensitive); none when a query, fragment or
  // "!" path follows the file name.
  static std::optional<ArchiveType> fromUrl(std::string_view url);

  constexpr Value value() const noexcept { return value_; }
  // "Zip", "Tgz", "Gzip", ...
  std::string toString() const;
  // The hash of the text form.
  std::int32_t hashCode() const noexcept;
  // Gzip and Xz compress one file as a whole rather than a tree.
  constexpr bool singleFile() const noexcept { return value_ == Value::Gzip || value_ == Value::Xz; }

  // For a single-file type, the tar type its content is when it decompresses to a tar
  // (Gzip gives Tgz, Xz gives Txz); the type itself for every other value.
  constexpr ArchiveType tar() const noexcept {
    if (value_ == Value::Gzip) return ArchiveType(Value::Tgz);
    if (value_ == Value::Xz) return ArchiveType(Value::Txz);
    return *this;
  }

  friend constexpr bool operator==(ArchiveType, ArchiveType) = default;

 private:
  constexpr explicit ArchiveType(Value value) : value_(value) {}
  Value value_;
};

}  // namespace pelorand::cache::archive
