// The JDK as oracle: its properties reader and URI parser read the same fixtures as ours,
// and every line must agree.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pelorand/util/props/properties.h"
#include "pelorand/util/uri/rfc2396.h"
#include "testing/jdk_oracle.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::oracleHex;

std::string hex(const std::optional<std::string>& s) { return oracleHex(s); }

std::vector<std::string> runOracle(const std::string& mode, const std::string& file) {
  return testing_support::runJdkOracle(JDK_ORACLE_JAVA, JDK_ORACLE_JAR, mode, file);
}

TEST(JdkOracle, PropertiesFilesReadAlike) {
  const std::vector<std::string> fixtures = {
      "a.username=alice\na.password=hunter2-secret\na.host=repo.example\n",
      "# comment\n! also\n  key1 = value with trailing  \nkey2:v2\nkey3 v3\n\tkey4\t=\t\n",
      "long=first \\\n    second \\\\\nnext=\\tTab\\nNl\\u00e9\\u20ac \\= \\: \\# \\q\n",
      "k\\ ey=sp\\ ace\nempty\n=novalue\n:colon\ndup=1\ndup=2\n",
      "crlf=a\r\ncr=b\rlf=c\nend=\\\n",
      "utf=caf\xc3\xa9 \xe2\x82\xac\nkey\\u0041=x\n",
      "a.password=hunter2-secret\\uZZ\n",
      "bad=\\u12\n",
      "odd=\\\\\\\nnext\n",
      "\xef\xbb\xbf" "bom=1\n",
      "1.2.3=x\n",
  };
  testing_support::TempDir tmp("jdk-oracle");
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    SCOPED_TRACE(fixtures[i]);
    const auto path = tmp.write("f" + std::to_string(i) + ".properties", fixtures[i]);
    std::vector<std::string> ours;
    auto table = pelorand::util::parseProperties(fixtures[i]);
    if (!table) {
      ours.push_back("ERROR");
    } else {
      std::map<std::string, std::string> sorted;
      for (const auto& [k, v] : table->entries()) sorted[k] = v;
      for (const auto& [k, v] : sorted) ours.push_back(hex(k) + " " + hex(v));
    }
    EXPECT_EQ(ours, runOracle("props", path.string()));
  }
}

TEST(JdkOracle, UrisParseAlike) {
  const std::vector<std::string> urls = {
      "https://repo.example/m2/a.jar",
      "http://u%40x:p@h.example:8080/p?q#f",
      "https://alice:hunter2-secret@repo.example:8443/x",
      "https://us%20er@h.example/",
      "https://caf%C3%A9@h.example/",
      "http://127.0.0.1:80/",
      "http://[::1]:9000/x",
      "http://[fe80::1%25eth0]/x",
      "http://[::1/x",
      "http://host.example./x",
      "http://host:/x",
      "http://under_score.example/x",
      "http://-bad.example/x",
      "http://1bad/x",
      "http://1.2.3/x",
      "http://1.2.3.4.5/x",
      "http://a.1b/x",
      "http://[fe80::1%eth0]/x",
      "http://[v1.x]/x",
      "http://h/a b",
      "http://h/a%2",
      "http://h/a%g0",
      "http://h/a\"b",
      "https://h/a%20b/c?x=1&y=%41#top",
      "http:",
      ":x",
      "http://",
      "http:///x",
      "file:///tmp/x",
      "file:/tmp/x",
      "mailto:a@b",
      "relative/path",
      "1abc:x",
      "a_b:c",
      "HTTPS://H.EXAMPLE/x",
      "http://h/#frag ment",
      "http://a@b@h/x",
      "http://h:8080:90/x",
      "http://h/caf\xc3\xa9",
      "http://h/?q=a b",
  };
  testing_support::TempDir tmp("jdk-oracle");
  std::string joined;
  for (const auto& u : urls) joined += u + "\n";
  const auto path = tmp.write("urls.txt", joined);
  const auto oracle = runOracle("uri", path.string());
  ASSERT_EQ(oracle.size(), urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    auto uri = pelorand::util::rfc2396::parse(urls[i]);
    std::string ours = "ERROR";
    if (uri) {
      ours = "scheme=" + uri->scheme.value_or("null") + " host=" + hex(uri->host) + " user=" + hex(uri->userInfo) +
             " port=" + std::to_string(uri->port.value_or(-1));
    }
    EXPECT_EQ(ours, oracle[i]) << urls[i];
  }
}

}  // namespace
