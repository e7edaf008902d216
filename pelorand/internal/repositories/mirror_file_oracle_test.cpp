// The JDK as oracle for mirror files: its properties reader reads each fixture, the oracle
// program applies the entry rules, and our reading of the same file must give the same
// mirrors (or the same error) on every row. Entries are compared as sorted lines, since the
// JDK's table has no order of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pelorand/internal/repositories/mirror_conf_file.h"
#include "testing/jdk_oracle.h"
#include "testing/temp_dir.h"

namespace pelorand::internal {
namespace {

using testing_support::oracleHex;

std::string line(std::string_view type, const std::string& to, const std::vector<std::string>& from) {
  std::string out = std::string(type) + " to=" + oracleHex(to) + " from=";
  for (std::size_t i = 0; i < from.size(); ++i) out += (i ? "," : "") + oracleHex(from[i]);
  return out;
}

std::vector<std::string> ours(const std::filesystem::path& file) {
  std::vector<std::string> out;
  try {
    for (const auto& mirror : MirrorConfFile(file.string(), false).mirrors()) {
      if (auto maven = std::dynamic_pointer_cast<const params::MavenMirror>(mirror)) {
        out.push_back(line("maven", maven->to(), maven->from()));
      } else if (auto tree = std::dynamic_pointer_cast<const params::TreeMirror>(mirror)) {
        out.push_back(line("tree", tree->to(), tree->from()));
      } else {
        out.push_back("unknown " + mirror->toString());
      }
    }
  } catch (const MirrorFileFailure& failure) {
    // An entry's error arrives as the cause of "Parsing <path>"; a malformed escape has none.
    return {failure.cause() ? "ERROR " + *failure.cause() : "ERROR escape"};
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MirrorFileOracle, EveryFixtureReadsAlike) {
  const std::vector<std::string> fixtures = {
      // The entry table.
      "a.to=m/\na.from=r1/;r2\n",
      "a.to=m/\na.from=r1/;r2\na.type=maven\n",
      "a.to=m\na.from=r\na.type=Maven\n",
      "a.to=m\na.from=r\na.type=\n",
      "a.to=m\n",
      "a.to=m\na.type=bad\n",
      "a.to=m\na.from=;r;;\n",
      "a.to=m\na.from=/\n",
      "a.to=m\na.from=\n",
      "a.to=\na.from=r\n",
      "a.to=m\na.from=r1; r2 \n",
      ".to=m\n.from=r\n.type=maven\n",
      "b.from=r\nb.type=maven\n",
      "x.y.to=m\nx.y.from=r\nx.y.type=maven\nx.from=ignored\n",
      "all.to=https://mirror.example/m2\nall.from=*\nall.type=maven\n",
      "central.to=https://mirror.example/maven2/\n"
      "central.from=https://repo1.maven.org/maven2/;https://repo.maven.apache.org/maven2\ncentral.type=maven\n"
      "ivy.to=https://mirror.example/ivy\nivy.from=https://ivy.example/releases\n",
      "a.to=x\na.to=y/\na.from=r\na.from=s//\n",
      // The properties syntax under the entries.
      "# a.to=commented\n! b.to=also\n   \n\ta.to = m \na.from : r1;\\\n    r2\n",
      "a\\=b.to=m\na\\=b.from=r\n",
      "a.to=\\u0041\\t\\n\\\\z\na.from=r\\;s;t\n",
      "a.to=caf\xe9\na.from=r\r\nb.to=m\rb.from=s\r\n",
      "a.to m\na.from\tr\n",
      "a.to=m\\\n",
      "a.to=\\u12\na.from=r\n",
      "a.to=m\na.from=r\\uZZZZ\n",
      "",
  };
  testing_support::TempDir tmp("mirror-oracle");
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    SCOPED_TRACE(fixtures[i]);
    const auto path = tmp.write("m" + std::to_string(i) + ".properties", fixtures[i]);
    EXPECT_EQ(ours(path), testing_support::runJdkOracle(JDK_ORACLE_JAVA, JDK_ORACLE_JAR, "mirrors", path.string()));
  }
}

}  // namespace
}  // namespace pelorand::internal
