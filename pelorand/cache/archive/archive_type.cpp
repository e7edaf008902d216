#include "pelorand/cache/archive/archive_type.h"

#include "pelorand/util/hashing.h"

#include <array>
#include <utility>

namespace pelorand::cache::archive {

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

std::string ArchiveType::toString() const { return std::string(kNames[static_cast<std::size_t>(value_)].text); }

std::int32_t ArchiveType::hashCode() const noexcept {
  return util::hashing::ofString(kNames[static_cast<std::size_t>(value_)].text);
}

}  // namespace pelorand::cache::archive
