/*
 * Turns descriptor names, media types and URL endings into archive types by scanning small
 * constant tables from top to bottom, and turns types back into text. The name table serves both
 * directions: parsing compares its lower-case column, while the text form and the hash pick a row
 * by the numeric value of the type. An input that matches no row gives an empty optional.
 */
#include "pelorand/cache/archive/archive_type.h"

#include "pelorand/util/record/hashing.h"

#include <array>
#include <utility>

namespace pelorand::cache::archive {

// The constructor is constexpr, so these are constant-initialized and static initializers in other
// files can read them whatever order they run in.
const ArchiveType ArchiveType::Zip{Value::Zip};
const ArchiveType ArchiveType::Ar{Value::Ar};
const ArchiveType ArchiveType::Tar{Value::Tar};
const ArchiveType ArchiveType::Tgz{Value::Tgz};
const ArchiveType ArchiveType::Tbz2{Value::Tbz2};
const ArchiveType ArchiveType::Txz{Value::Txz};
const ArchiveType ArchiveType::Tzst{Value::Tzst};
const ArchiveType ArchiveType::Gzip{Value::Gzip};
const ArchiveType ArchiveType::Xz{Value::Xz};

namespace {

struct Names {
  ArchiveType::Value value;
  std::string_view text;
  std::string_view descriptorName;
};

// Rows must stand in the order of the Value enumerators, because toString and hashCode index by
// the enum's number: Gzip is 7 and reads the eighth row.
constexpr std::array<Names, 9> kNames{{
    {ArchiveType::Value::Zip, "Zip", "zip"},
    {ArchiveType::Value::Ar, "Ar", "ar"},
    {ArchiveType::Value::Tar, "Tar", "tar"},
    {ArchiveType::Value::Tgz, "Tgz", "tgz"},
    {ArchiveType::Value::Tbz2, "Tbz2", "tbz2"},
    {ArchiveType::Value::Txz, "Txz", "txz"},
    {ArchiveType::Value::Tzst, "Tzst", "tzst"},
    {ArchiveType::Value::Gzip, "Gzip", "gz"},
    {ArchiveType::Value::Xz, "Xz", "xz"},
}};

}  // namespace

std::optional<ArchiveType> ArchiveType::parse(std::string_view name) {
  for (const Names& n : kNames) {
    if (n.descriptorName == name) return ArchiveType(n.value);
  }
  return std::nullopt;
}

std::optional<ArchiveType> ArchiveType::fromMimeType(std::string_view mediaType) {
  static constexpr std::array<std::pair<std::string_view, Value>, 7> kTypes{{
      {"application/gzip", Value::Gzip},
      {"application/x-gzip", Value::Gzip},
      {"application/xz", Value::Xz},
      {"application/x-xz", Value::Xz},
      {"application/x-tar", Value::Tar},
      {"application/tar", Value::Tar},
      {"application/x-gtar", Value::Tar},
  }};
  for (const auto& [text, value] : kTypes) {
    if (text == mediaType) return ArchiveType(value);
  }
  return std::nullopt;
}

std::optional<ArchiveType> ArchiveType::fromUrl(std::string_view url) {
  // Compressed-tar suffixes come before the plain ".gz" and ".xz".
  static constexpr std::array<std::pair<std::string_view, Value>, 16> kSuffixes{{
      {".tar", Value::Tar},      {".tar.gz", Value::Tgz},  {".tgz", Value::Tgz},   {".apk", Value::Tgz},
      {".tar.bz2", Value::Tbz2}, {".tbz2", Value::Tbz2},   {".tar.xz", Value::Txz}, {".txz", Value::Txz},
      {".tar.zst", Value::Tzst}, {".tzst", Value::Tzst},   {".zip", Value::Zip},   {".jar", Value::Zip},
      {".ar", Value::Ar},        {".deb", Value::Ar},      {".gz", Value::Gzip},   {".xz", Value::Xz},
  }};
  // The first match wins: "jdk.tar.gz" passes ".tar", which is not at its end, and stops at
  // ".tar.gz" before ".gz" is tried. ".ar" cannot take "jdk.tar", since the dot must match too.
  for (const auto& [suffix, value] : kSuffixes) {
    if (url.ends_with(suffix)) return ArchiveType(value);
  }
  return std::nullopt;
}

std::string ArchiveType::toString() const { return std::string(kNames[static_cast<std::size_t>(value_)].text); }

std::int32_t ArchiveType::hashCode() const noexcept {
  return util::hashing::ofString(kNames[static_cast<std::size_t>(value_)].text);
}

}  // namespace pelorand::cache::archive
