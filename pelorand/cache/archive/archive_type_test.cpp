/*
 * Checks the archive type conversions through tables of inputs and expected results, each walked
 * by one loop, so a new case is one more row. The expectations are non-fatal: a row that fails
 * does not keep the later ones from running. Rows that expect nullopt matter as much as the
 * others, since they hold the lookups to exact, case-sensitive matching.
 */
#include "pelorand/cache/archive/archive_type.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorand::cache::archive {
namespace {

// The text form is not a descriptor name: Gzip prints as "Gzip" but parses only from "gz", so the
// output of toString cannot be fed back to parse.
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

// Goes through all nine types, so a name table row out of step with the enum shows up here as a
// wrong text. Tgz and Txz are compressed too, yet hold a tree and so are not single files.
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

// Zip has an archive type but its media type still maps to none.
TEST(ArchiveTypeTest, MediaTypes) {
  const struct {
    std::string mediaType;
    std::optional<ArchiveType> expected;
  } cases[] = {
      {"application/gzip", ArchiveType::Gzip}, {"application/x-gzip", ArchiveType::Gzip},
      {"application/xz", ArchiveType::Xz},     {"application/x-xz", ArchiveType::Xz},
      {"application/x-tar", ArchiveType::Tar}, {"application/tar", ArchiveType::Tar},
      {"application/x-gtar", ArchiveType::Tar}, {"application/zip", std::nullopt},
      {"application/x-bzip2", std::nullopt},   {"application/zstd", std::nullopt},
      {"Application/gzip", std::nullopt},      {"application/gzip ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchiveType::fromMimeType(c.mediaType), c.expected) << c.mediaType;
}

// Only the end of the string counts: "jdk.zip!inner/a.jar" is Zip because of ".jar", while
// "jdk.zip!inner" gives none. A bare ".bz2" or ".zst" gives none as well, because only gzip and xz
// have a single-file type.
TEST(ArchiveTypeTest, UrlSuffixes) {
  const struct {
    std::string url;
    std::optional<ArchiveType> expected;
  } cases[] = {
      {"https://h/jdk.tar", ArchiveType::Tar},
      {"https://h/jdk.tar.gz", ArchiveType::Tgz},
      {"https://h/jdk.tgz", ArchiveType::Tgz},
      {"https://h/a.apk", ArchiveType::Tgz},
      {"https://h/jdk.tar.bz2", ArchiveType::Tbz2},
      {"https://h/jdk.tbz2", ArchiveType::Tbz2},
      {"https://h/jdk.tar.xz", ArchiveType::Txz},
      {"https://h/jdk.txz", ArchiveType::Txz},
      {"https://h/jdk.tar.zst", ArchiveType::Tzst},
      {"https://h/jdk.tzst", ArchiveType::Tzst},
      {"https://h/jdk.zip", ArchiveType::Zip},
      {"https://h/lib.jar", ArchiveType::Zip},
      {"https://h/x.tar.zip", ArchiveType::Zip},
      {"https://h/p.ar", ArchiveType::Ar},
      {"https://h/p.deb", ArchiveType::Ar},
      {"https://h/payload.gz", ArchiveType::Gzip},
      {"https://h/payload.xz", ArchiveType::Xz},
      {"https://h/payload.bz2", std::nullopt},
      {"https://h/payload.zst", std::nullopt},
      {"https://h/JDK.TAR.GZ", std::nullopt},
      {"https://h/jdk.tar.gz?x=1", std::nullopt},
      {"https://h/jdk.tar.gz#f", std::nullopt},
      {"https://h/jdk.zip!inner/a.jar", ArchiveType::Zip},
      {"https://h/jdk.zip!inner", std::nullopt},
      {"https://h/jdk", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchiveType::fromUrl(c.url), c.expected) << c.url;
}

// This is the second step after a media type has told only the outer compression:
// "application/gzip" gives Gzip, and tar() turns that into Tgz.
TEST(ArchiveTypeTest, TarOfCompressedTypes) {
  EXPECT_EQ(ArchiveType::Gzip.tar(), ArchiveType::Tgz);
  EXPECT_EQ(ArchiveType::Xz.tar(), ArchiveType::Txz);
}

}  // namespace
}  // namespace pelorand::cache::archive
