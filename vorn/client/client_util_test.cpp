/*
 * Checks option file parsing, the property filter, the handshake encoders and the compiled-in
 * constants, mostly through tables of inputs and expected results. Option cases go through real
 * files in a temporary folder. Property cases change a table shared by the whole process, so that
 * test resets it before and after.
 */
#include "vorn/client/client_util.h"

#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "pelorand/util/props/system_properties.h"
#include "testing/temp_dir.h"
#include "vorn/client/build_info.h"
#include "vorn/client/versions.h"

namespace vorn::client {
namespace {

using Lines = std::vector<std::string>;
using pelorand::util::SystemProperties;

struct OptsCase {
  std::string content;
  Lines expected;
};

TEST(ReadOptsFileLines, LinesCommentsAndInterpolation) {
  const pelorand::os::EnvVars vars = {{"HOME", "/home/u"}};
  // Literals are split after escapes such as "\x85" because the compiler would take a following
  // "b" as one more hex digit. In the "$$HOME" row "$$" stands for a single "$", so no variable is
  // looked up there.
  const OptsCase cases[] = {
      {"", {}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\rc\n", {"a", "b", "c"}},
      {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9" "d", {"a", "b", "c", "d"}},
      {"  # comment after spaces\n\n   \n\t\n#x\n", {}},
      {"  -Xss4m  \n", {"  -Xss4m  "}},
      {"-Dhome=$HOME\n$$HOME", {"-Dhome=/home/u", "$HOME"}},
      {"\xc3\xa9t\xc3\xa9", {"\xc3\xa9t\xc3\xa9"}},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    EXPECT_EQ(ClientUtil::readOptsFileLines(dir.write(".vorn-opts", c.content), vars), c.expected) << c.content;
  }
}

TEST(ReadOptsFileLines, UnopenableFileIsEmptyButMissingVariableFails) {
  testing_support::TempDir dir;
  EXPECT_EQ(ClientUtil::readOptsFileLines(dir / "missing", {}), Lines{});
  // A folder given as the option file cannot be read as one and counts as absent too.
  EXPECT_EQ(ClientUtil::readOptsFileLines(dir.path(), {}), Lines{});
  // The comment line is skipped, so the exception has to come from the second line.
  auto file = dir.write(".vorn-opts", "# fine\n$UNSET_VAR\n");
  EXPECT_THROW(ClientUtil::readOptsFileLines(file, {}), std::invalid_argument);
}

TEST(GetUserSetProperties, RuntimeGroupsStayBehind) {
  SystemProperties::reset();
  // The near misses show that the whole group is compared, with case: "javax", "username" and
  // "Java" pass. ".x" and "." have an empty group, which is not excluded either.
  const std::pair<const char*, bool> cases[] = {
      {"java.home", false}, {"java.vendor", false}, {"user.dir", false}, {"os.version", false},
      {"file.encoding", false}, {"sun.x", false}, {"jdk.y", false}, {"path.z", false},
      {"line.separator", false}, {"native.encoding", false}, {"java", false},
      {"foo.bar", true}, {"javax.net.debug", true}, {"username", true}, {".x", true}, {".", true},
      {"VORN_TRACE", true}, {"Java.home", true},
  };
  for (const auto& [name, forwarded] : cases) SystemProperties::set(name, "v");
  auto props = ClientUtil::getUserSetProperties();
  for (const auto& [name, forwarded] : cases) EXPECT_EQ(props.contains(name), forwarded) << name;
  // The reverse check: the loop above looks only at listed names, while this one catches a
  // property already in the table that no case lists.
  for (const auto& [name, value] : SystemProperties::all()) {
    if (!props.contains(name)) continue;
    bool listed = false;
    for (const auto& c : cases) listed = listed || name == c.first;
    EXPECT_TRUE(listed) << "platform property forwarded: " << name;
  }
  // EXPECT checks carry on after a failure, so a failed case does not skip this reset.
  SystemProperties::reset();
}

TEST(HandshakeEncoders, WirePrimitives) {
  auto hex = [](const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Reading each octet as unsigned keeps `c >> 4` within 0 to 15; a negative char would index
    // outside `digits`.
    for (unsigned char c : bytes) {
      if (!out.empty()) out += ' ';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  };
  struct Case {
    const char* name;
    std::function<void(std::string&)> write;
    const char* octets;
  };
  // An absent string is the count -1 alone, an empty one the count 0. In the three-argument row
  // the list count 3 comes first, then 1 and "a", then 0 for the empty string, then 2 and "bc".
  const std::vector<Case> cases = {
      {"int 1", [](std::string& o) { ClientUtil::writeInt(o, 1); }, "00 00 00 01"},
      {"int -2", [](std::string& o) { ClientUtil::writeInt(o, -2); }, "FF FF FF FE"},
      {"int max", [](std::string& o) { ClientUtil::writeInt(o, 0x7FFFFFFF); }, "7F FF FF FF"},
      {"int 0x01020304", [](std::string& o) { ClientUtil::writeInt(o, 0x01020304); }, "01 02 03 04"},
      {"absent string", [](std::string& o) { ClientUtil::writeString(o, std::nullopt); }, "FF FF FF FF"},
      {"empty string", [](std::string& o) { ClientUtil::writeString(o, ""); }, "00 00 00 00"},
      {"é counts octets", [](std::string& o) { ClientUtil::writeString(o, "é"); }, "00 00 00 02 C3 A9"},
      {"three arguments",
       [](std::string& o) { ClientUtil::writeArgs({"a", "", "bc"}, o); },
       "00 00 00 03 00 00 00 01 61 00 00 00 00 00 00 00 02 62 63"},
      {"no arguments", [](std::string& o) { ClientUtil::writeArgs({}, o); }, "00 00 00 00"},
      {"map",
       [](std::string& o) { ClientUtil::writeMap(std::map<std::string, std::string>{{"k", "v"}, {"x", ""}}, o); },
       "00 00 00 02 00 00 00 01 6B 00 00 00 01 76 00 00 00 01 78 00 00 00 00"},
  };
  for (const Case& c : cases) {
    std::string out = "\x01";  // encoders append
    c.write(out);
    // The seed octet has to survive in front: "int 1" must give 01 00 00 00 01, which an encoder
    // that replaced the buffer would not.
    EXPECT_EQ(hex(out), "01 " + std::string(c.octets)) << c.name;
  }
}

TEST(BuildConstants, CompiledInValues) {
  EXPECT_EQ(BuildInfo::vornVersion(), VORN_EXPECTED_VERSION);
  EXPECT_EQ(BuildInfo::defaultJvmId(), "zulu:17.0.14");
  // Pins the number of keys, so adding a property to the embedded text means changing this test as
  // well.
  EXPECT_EQ(BuildInfo::buildInfoProperties().size(), 2u);
  EXPECT_EQ(Versions::jlineNativeVersion(), "3.29.0");
  EXPECT_EQ(Versions::pelorandJvmIndexVersion(), "0.0.4-111-eb6e08");
}

}  // namespace
}  // namespace vorn::client
