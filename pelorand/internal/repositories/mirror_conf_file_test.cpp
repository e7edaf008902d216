/*
 * Runs mirror files written to a temporary folder through MirrorConfFile and compares the mirrors
 * by their text form. Failures are checked by message and cause, and the record samples at the end
 * feed the shared contract suite for value types.
 */
#include "pelorand/internal/repositories/mirror_conf_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/record_contract.h"
#include "testing/temp_dir.h"

namespace pelorand::internal {
namespace {

std::vector<std::string> texts(const std::vector<std::shared_ptr<const params::Mirror>>& mirrors) {
  std::vector<std::string> out;
  for (const auto& m : mirrors) out.push_back(m->toString());
  return out;
}

TEST(MirrorConfFileTest, Entries) {
  testing_support::TempDir tmp("mirror-files");
  // Entry "a" names no type and becomes a tree mirror; its final slashes and the empty piece
  // between ";;" are dropped. Entry "b" has no "b.to", so it yields nothing. Entry "c" asks for
  // Maven.
  const auto path = tmp.write("mirror.properties",
                              "a.to=https://m.example/\na.from=https://x.example/m2/;;https://y.example\n"
                              "b.from=https://ignored.example\n"
                              "c.to=https://all.example\nc.from=*\nc.type=maven\n");
  EXPECT_EQ(texts(MirrorConfFile(path.string(), false).mirrors()),
            (std::vector<std::string>{"TreeMirror(List(https://x.example/m2, https://y.example), https://m.example)",
                                      "MavenMirror(List(*), https://all.example)"}));
  // Index 1 relies on mirrors keeping the order of the entries, "a" before "c".
  auto maven = std::dynamic_pointer_cast<const params::MavenMirror>(MirrorConfFile(path.string(), true).mirrors()[1]);
  ASSERT_TRUE(maven);
  EXPECT_TRUE(maven->matchesAll());
}

TEST(MirrorConfFileTest, MissingAndBadFiles) {
  testing_support::TempDir tmp("mirror-files");
  EXPECT_TRUE(MirrorConfFile((tmp / "none").string(), true).mirrors().empty());
  // A directory is not a regular file, so an optional one gives no mirrors.
  EXPECT_TRUE(MirrorConfFile(tmp.path().string(), true).mirrors().empty());
  try {
    (void)MirrorConfFile((tmp / "none").string(), false).mirrors();
    FAIL();
  } catch (const MirrorFileFailure& e) {
    EXPECT_EQ(std::string(e.what()), "Mirror file " + (tmp / "none").string() + " not found");
  }
  // The file is marked optional below, yet it still fails: optional excuses absence, not bad
  // content.
  const auto bad = tmp.write("bad.properties", "a.to=https://m.example\n");
  try {
    (void)MirrorConfFile(bad.string(), true).mirrors();
    FAIL();
  } catch (const MirrorFileFailure& e) {
    EXPECT_EQ(std::string(e.what()), "Parsing " + bad.string());
    EXPECT_EQ(e.cause(), "Property a.from not found");
  }
  EXPECT_EQ(MirrorConfFile("/p", true).toString(), "MirrorConfFile(/p, true)");
  EXPECT_EQ(MirrorConfFile("/p", true), MirrorConfFile("/p", true));
  EXPECT_FALSE(MirrorConfFile("/p", true) == MirrorConfFile("/p", false));
}

}  // namespace
}  // namespace pelorand::internal

template <>
struct testing_support::RecordSamples<pelorand::internal::MirrorConfFile> {
  using F = pelorand::internal::MirrorConfFile;
  static F base() { return F("/home/u/.config/mirror.properties", true); }
  // Each sample differs from base() in one field, so a new field needs a sample of its own.
  static std::vector<F> changed() { return {F("/other.properties", true), F("/home/u/.config/mirror.properties", false)}; }
};

namespace testing_support {
using MirrorFileRecords = ::testing::Types<pelorand::internal::MirrorConfFile>;
INSTANTIATE_TYPED_TEST_SUITE_P(MirrorFiles, RecordContract, MirrorFileRecords);
}  // namespace testing_support
