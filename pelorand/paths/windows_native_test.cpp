/*
 * Runs the wrapper classes against a fake `NativeApi` whose raw answers each test sets, so no
 * native library is needed. The fixture stores the fake in the process-wide slot before each of
 * its tests and clears it afterwards. The last two tests do without the fixture: one covers the
 * byte conversions, the other the lookup when no instance is stored.
 */
#include "pelorand/paths/windows_native.h"

#include <gtest/gtest.h>

namespace pelorand::paths {
namespace {

// A test fills `size` or `variable` before the call and can read from `lastKey` afterwards which
// bytes the wrapper sent.
class FakeApi : public NativeApi {
 public:
  std::string size;
  std::optional<Bytes> variable;
  Bytes lastKey;
  std::string terminalSize() override { return size; }
  std::optional<Bytes> GetUserEnvironmentVariable(const Bytes& key) override {
    lastKey = key;
    return variable;
  }
  std::string GetKnownFolderPath(const std::string& id) override { return "C:\\Users\\u\\" + id; }
  std::optional<Bytes> SetUserEnvironmentVariable(const Bytes&, const Bytes&) override { return std::nullopt; }
  std::optional<Bytes> DeleteUserEnvironmentVariable(const Bytes&) override { return std::nullopt; }
  std::string GetModuleFileName() override { return ""; }
  std::string enableAnsiOutput() override { return ""; }
};

// Adds no NUL, so a test that wants one has to include it in the view.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

class WindowsNative : public ::testing::Test {
 protected:
  void SetUp() override {
    api = std::make_shared<FakeApi>();
    NativeApi::set(api);
  }
  // The slot outlives the fixture, so a fake left there would be seen by later tests.
  void TearDown() override { NativeApi::set(nullptr); }
  std::shared_ptr<FakeApi> api;
};

TEST_F(WindowsNative, TerminalSize) {
  struct Case {
    std::string native;
    std::optional<TerminalSize> size;
    NativeError::Kind kind;
    std::string message;
  };
  // The `kind` and `message` of the first row are not looked at, because it expects a size.
  // "120:40:1" fails on the height and "a:1" on the width, as the quoted input shows.
  const Case cases[] = {
      {"120:40", TerminalSize{120, 40}, {}, ""},
      {"error:no console", std::nullopt, NativeError::Kind::Io, "Error getting terminal size: no console"},
      {"120", std::nullopt, NativeError::Kind::Runtime, "Unexpected output from native method: '120'"},
      {"120:40:1", std::nullopt, NativeError::Kind::NumberFormat, "For input string: \"40:1\""},
      {"a:1", std::nullopt, NativeError::Kind::NumberFormat, "For input string: \"a\""},
  };
  for (const auto& c : cases) {
    api->size = c.native;
    auto got = WindowsAnsiTerminal::terminalSize();
    if (c.size) {
      ASSERT_TRUE(got.has_value()) << c.native;
      EXPECT_EQ(*got, *c.size);
    } else {
      ASSERT_FALSE(got.has_value()) << c.native;
      EXPECT_EQ(got.error().kind, c.kind) << c.native;
      EXPECT_EQ(got.error().message(), c.message);
    }
  }
  EXPECT_EQ(TerminalSize(120, 40).toString(), "TerminalSize{width=120, height=40}");
}

TEST_F(WindowsNative, UserEnvironmentVariable) {
  api->variable = std::nullopt;
  auto absent = WindowsEnvironmentVariables::get("PATH");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
  // The explicit length 5 brings the closing NUL into the view; made from the literal alone, it
  // would stop after "PATH".
  EXPECT_EQ(api->lastKey, bytes(std::string_view("PATH\0", 5)));

  // Both ends are trimmed: the NUL by `fromC`, then the tag 'V'.
  api->variable = bytes(std::string_view("Vabc\0", 5));
  auto value = WindowsEnvironmentVariables::get("PATH");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->value(), "abc");

  api->variable = bytes("Eaccess denied");
  auto denied = WindowsEnvironmentVariables::get("PATH");
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().kind, NativeError::Kind::Io);
  EXPECT_EQ(denied.error().message(), "Error getting user environment variable PATH: access denied");

  // The lone NUL is stripped, which leaves an empty string without a tag. That is an error, unlike
  // the absent bytes above.
  api->variable = Bytes{0};
  auto untagged = WindowsEnvironmentVariables::get("PATH");
  ASSERT_FALSE(untagged.has_value());
  EXPECT_EQ(untagged.error().kind, NativeError::Kind::Index);
}

TEST_F(WindowsNative, KnownFolderIsPassedThrough) {
  auto path = WindowsKnownFolders::knownFolderPath("{X}");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, "C:\\Users\\u\\{X}");
}

TEST(CString, Conversions) {
  EXPECT_EQ(CString::fromC(Bytes{'a', 'b', 0, 0, 0}), "ab");
  EXPECT_EQ(CString::toC("ab"), (Bytes{'a', 'b', 0}));
  EXPECT_EQ(CString::fromC(std::nullopt), std::nullopt);
  // The two bytes are one UTF-8 character and must come through unchanged.
  EXPECT_EQ(CString::fromC(bytes("\xc3\xa9")), "\xc3\xa9");
}

// The second round shows that a failed lookup leaves nothing stored that a later `get` would
// return as an instance.
TEST(NativeApiLookup, WithoutLibraryFailsEveryTime) {
  NativeApi::set(nullptr);
  for (int i = 0; i < 2; ++i) {
    auto api = NativeApi::get();
    ASSERT_FALSE(api.has_value());
    EXPECT_NE(api.error().message().find(LoadWindowsLibrary::fileName()), std::string::npos);
  }
}

}  // namespace
}  // namespace pelorand::paths
