#include "pelorand/cache/archive/archive_type.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorand::cache::archive {
namespace {

TEST(ArchiveTypeTest, ParseReadsExactlyTheDescriptorNames) {
  const struct {
    std::string name;
    std::optional<ArchiveType> expected;
  } cases[] = {
      {"zip", ArchiveType::Zip},   {"ar", ArchiveType::Ar},     {"tar", ArchiveType::Tar},
      {"tgz", ArchiveType::Tgz},   {"tbz2", ArchiveType::Tbz2}, {"txz", ArchiveType::Txz},
      {"tzst", ArchiveType::Tzst}, {"gz", ArchiveType::Gzip},   {"xz", ArchiveType::Xz},
      {"gzip", std::nullopt},      {"tar.gz", std::nullopt},    {"Zip", std::nullopt},
      {"ZIP", std::nullopt},       {" zip", std::nullopt},      {"zip ", std::nullopt},
      {"", std::nullopt},          {"Gzip", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchiveType::parse(c.name), c.expected) << c.name;
}

TEST(ArchiveTypeTest, TextFormAndSingleFile) {
  const struct {
    ArchiveType type;
    std::string text;
    bool singleFile;
  } cases[] = {
      {ArchiveType::Zip, "Zip", false},   {ArchiveType::Ar, "Ar", false},     {ArchiveType::Tar, "Tar", false},
      {ArchiveType::Tgz, "Tgz", false},   {ArchiveType::Tbz2, "Tbz2", false}, {ArchiveType::Txz, "Txz", false},
      {ArchiveType::Tzst, "Tzst", false}, {ArchiveType::Gzip, "Gzip", true},  {ArchiveType::Xz, "Xz", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.type.toString(), c.text);
    EXPECT_EQ(c.type.singleFile(), c.singleFile) << c.text;
  }
}

}  // namespace
}  // namespace pelorand::cache::archive
