#include "pelorand/paths/cache_path.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace pelorand::paths {
namespace {
namespace fs = std::filesystem;

TEST(CachePathLocalFile, Mapping) {
  struct Case {
    std::string url;
    std::optional<std::string> user;
    bool cached;
    std::string expected;
  };
  const Case cases[] = {
      {"https://host/a/b.jar", std::nullopt, false, "/c/https/host/a/b.jar"},
      {"https://host:8080/a b/c.jar", "u", false, "/c/https/u%40host%3A8080/a%20b/c.jar"},
      {"https://host/a/", std::nullopt, false, "/c/https/host/a/.directory"},
      {"https:///x", std::nullopt, false, "/c/https/x"},
      {"https://////", std::nullopt, false, "/c/https/.directory"},
      {"https:////x/", "u", false, "/c/https/u%40x/.directory"},
      {"https://host/a//b.jar", std::nullopt, false, "/c/https/host/a/b.jar"},
      {"HTTPS://host/x", std::nullopt, false, "/c/HTTPS/host/x"},
      {"https://user@host/x", std::nullopt, false, "/c/https/user%40host/x"},
      {"https://host/\xf0\x9f\x98\x80.jar", std::nullopt, false,
       "/c/https/host/%\xe0\xb6\xba" "D%\xe0\xb8\x97" "0.jar"},
      {"file:/home/u/a.jar", std::nullopt, false, "/home/u/a.jar"},
      {"file:///home/u/a%20b.jar", std::nullopt, false, "/home/u/a b.jar"},
      {"file:/home/u/a b.jar", std::nullopt, false, "/home/u/a b.jar"},
      {"file:///home/u/a b.jar", std::nullopt, false, "/home/u/a b.jar"},
      {"file:///home/u/dir/", std::nullopt, false, "/home/u/dir"},
      {"file:/home//u///a.jar", std::nullopt, false, "/home/u/a.jar"},
      {"file:/home/u/a%2F%2Fb/", std::nullopt, false, "/home/u/a/b"},
      {"file:/", std::nullopt, false, "/"},
      {"file:////", std::nullopt, false, "/"},
      {"file:///home/u/a.jar", std::nullopt, true, "/c/file/home/u/a.jar"},
      {"file:/home/u/a.jar", std::nullopt, true, "/c/file/home/u/a.jar"},
  };
  for (const auto& c : cases) {
    auto got = CachePath::localFile(c.url, "/c", c.user, c.cached);
    ASSERT_TRUE(got.has_value()) << c.url << ": " << got.error().message();
    EXPECT_EQ(got->string(), c.expected) << c.url;
    auto text = CachePath::localFileText(c.url, "/c", c.user, c.cached);
    ASSERT_TRUE(text.has_value()) << c.url << ": " << text.error().message();
    EXPECT_EQ(*text, c.expected) << c.url;
  }
}

TEST(CachePathLocalFile, RootForms) {
  EXPECT_EQ(CachePath::localFile("https://h/x", "", std::nullopt, false)->string(), "https/h/x");
  EXPECT_EQ(CachePath::localFile("https://h/x", "/c/./d/../", std::nullopt, false)->string(), "/c/https/h/x");
  EXPECT_EQ(CachePath::localFile("https://h/x", "rel", std::nullopt, false)->string(), "rel/https/h/x");
}

TEST(CachePathLocalFile, Errors) {
  using K = LocalFileError::Kind;
  struct Case {
    std::string url;
    K kind;
    std::string message;
  };
  const Case cases[] = {
      {"https:host/x", K::MalformedUrl, "URL https:host/x doesn't contain an absolute path"},
      {"host/x", K::MalformedUrl, "No protocol found in URL host/x"},
      {":/x", K::MalformedUrl, "No protocol found in URL :/x"},
      {"https://host/a/../b.jar", K::InvalidArgument, "https://host/a/../b.jar contains at least one redundant path element"},
      {"https://host/./b.jar", K::InvalidArgument, "https://host/./b.jar contains at least one redundant path element"},
      {std::string("https://host/a\0b", 16), K::InvalidArgument, "Nul character not allowed: " + std::string("https://host/a\0b", 16)},
      {"file:///a%00b", K::InvalidArgument, "Nul character not allowed: file:///a%00b"},
      {"file://host/a.jar", K::InvalidArgument, "URI has an authority component: file://host/a.jar"},
      {"file:/a.jar?x=1", K::InvalidArgument, "URI has a query component: file:/a.jar?x=1"},
      {"file:/a.jar#f", K::InvalidArgument, "URI has a fragment component: file:/a.jar#f"},
      {"https://u:secret@host/x", K::InvalidArgument,
       "URL https://****@host/x holds a password in its user information; give credentials apart"},
  };
  for (const auto& c : cases) {
    auto got = CachePath::localFile(c.url, "/c", std::nullopt, false);
    ASSERT_FALSE(got.has_value()) << c.url;
    EXPECT_EQ(got.error().kind, c.kind) << c.url;
    EXPECT_EQ(got.error().message(), c.message);
    EXPECT_EQ(got.error().message().find("secret"), std::string::npos);
    auto text = CachePath::localFileText(c.url, "/c", std::nullopt, false);
    ASSERT_FALSE(text.has_value()) << c.url;
    EXPECT_EQ(text.error().kind, c.kind) << c.url;
    EXPECT_EQ(text.error().message(), c.message);
  }
}

TEST(CachePathEscape, PerUtf16Unit) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"\xc2\x80", "\xc2\x80"},
      {"\xc2\x81", "%81"},
      {"\xc3\xbf", "%FF"},
      {"\xc3\xa9", "%E9"},
      {"\xc4\x80", "%G0"},
      {"\xc4\x81", "%G1"},
      {"\xd0\x96", "%x6"},
      {"\xe2\x82\xac", "%\xc9\x81" "C"},
      {"%", "%25"},
      {" %$&+,:;=?@<>#", "%20%25%24%26%2B%2C%3A%3B%3D%3F%40%3C%3E%23"},
      {"a/b-c_d.e~f!*'()[]{}|^`\"\\", "a/b-c_d.e~f!*'()[]{}|^`\"\\"},
      {"\x7f", "\x7f"},
  };
  for (const auto& c : cases) EXPECT_EQ(CachePath::escape(c.in), c.out) << c.in;
  // Distinct texts give distinct names: an escape sequence typed in the URL is escaped again.
  EXPECT_NE(CachePath::escape("%41"), CachePath::escape("A"));
}

TEST(CachePathCompanions, Names) {
  const fs::path f = "/c/https/host/a/b.jar";
  EXPECT_EQ(CachePath::lockFile(f), "/c/https/host/a/b.jar.lock");
  EXPECT_EQ(CachePath::temporaryFile(f), "/c/https/host/a/.b.jar.part");
  EXPECT_EQ(CachePath::lockFile("x"), "x.lock");
  EXPECT_EQ(CachePath::temporaryFile("x"), ".x.part");
  const fs::path x = "/c/h/x.jar";
  EXPECT_EQ(CachePath::auxiliaryFilePrefix(x), ".x.jar__");
  struct Case {
    std::string key;
    std::string name;
  };
  const Case cases[] = {
      {"SHA-256", "/c/h/.x.jar__sha256"}, {"SHA-1", "/c/h/.x.jar__sha1"},  {"MD5", "/c/h/.x.jar__md5"},
      {"links", "/c/h/.x.jar__links"},    {"part-validator", "/c/h/.x.jar__partvalidator"},
  };
  for (const auto& c : cases) EXPECT_EQ(CachePath::auxiliaryFile(x, c.key).string(), c.name) << c.key;
  EXPECT_EQ(CachePath::auxiliaryFile("x.jar", "SHA-1"), ".x.jar__sha1");
}

// One rule names the side files of a checksum type and its fallback URL: the root locale's
// full lower-case mapping, every "-" removed, stray bytes kept.
TEST(CachePathCompanions, KeySuffixes) {
  struct Case {
    const char* what;
    std::string key;
    std::string suffix;
  };
  const Case cases[] = {
      {"a checksum type", "SHA-256", "sha256"},
      {"already lower case", "md5", "md5"},
      {"every dash", "-SHA--1-", "sha1"},
      {"only dashes", "--", ""},
      {"empty", "", ""},
      {"digits and other ASCII kept", "X_1.2+Y", "x_1.2+y"},
      {"a Latin capital", "SHA-\xC3\x89", "sha\xC3\xA9"},                      // É -> é
      {"capital I with dot above, no Turkish rule", "\xC4\xB0" "D", "i\xCC\x87" "d"},  // İ -> i + combining dot
      {"the Kelvin sign", "\xE2\x84\xAA", "k"},
      {"a final sigma", "\xCE\x9F\xCE\xA3-\xCE\xA3\xCE\x9F\xCE\xA3",
       "\xCE\xBF\xCF\x82\xCF\x83\xCE\xBF\xCF\x82"},  // ΟΣ-ΣΟΣ -> ος + σος
      {"a supplementary capital", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // U+10400 -> U+10428
      {"stray bytes kept", "\xFF-A\x80", "\xFF" "a\x80"},
      {"a cut sequence kept", "A\xC3", "a\xC3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CachePath::keySuffix(c.key), c.suffix) << c.what;
    EXPECT_EQ(CachePath::auxiliaryFile("/c/h/x.jar", c.key).string(), "/c/h/.x.jar__" + c.suffix) << c.what;
  }
}

TEST(CachePathCompanions, ClearAuxiliaryFiles) {
  testing_support::TempDir tmp("paths-aux");
  for (const char* name : {"x.jar", ".x.jar__sha1", ".x.jar__sha1.computed", ".x.jar__links", ".x.jar.checked",
                           ".x.jar.error", "x.jar.sha1", ".y.jar__sha1"}) {
    tmp.write(name, "");
  }
  CachePath::clearAuxiliaryFiles(tmp / "x.jar");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp.path())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"x.jar", ".x.jar.checked", ".x.jar.error", "x.jar.sha1", ".y.jar__sha1"}));
  CachePath::clearAuxiliaryFiles(tmp / "missing/x.jar");
}

// A folder whose listing takes several reads, with companions among many other entries; an
// empty folder of a companion's name goes like a file, a folder with something in it stays.
TEST(CachePathCompanions, ClearAuxiliaryFilesInABigFolder) {
  testing_support::TempDir tmp("paths-aux-big");
  std::set<std::string> kept{"x.jar", ".x.jar__full"};
  for (int i = 0; i < 1500; ++i) {
    const std::string n = std::to_string(i);
    tmp.write(".x.jar__key-with-a-rather-long-name-" + n, "");
    tmp.write("other-file-with-a-rather-long-name-" + n, "");
    kept.insert("other-file-with-a-rather-long-name-" + n);
  }
  tmp.write("x.jar", "");
  fs::create_directory(tmp / ".x.jar__empty");
  tmp.write(".x.jar__full/inside", "");
  CachePath::clearAuxiliaryFiles(tmp / "x.jar");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp.path())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, kept);
}

TEST(StructureLockSettingsTest, PropertyForms) {
  struct Case {
    std::optional<std::string> count, delay, multiplier, throwing;
    int expectCount;
    long long expectDelay;
    double expectMultiplier;
    bool expectThrow;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5, 10, 2.0, false},
      {"0x3", "#10", " 1.5 ", "TRUE", 3, 16, 1.5, true},
      {"abc", "010", "x", "yes", 5, 8, 2.0, false},
      {"-1", "-0X10", "1e1", "true", -1, -16, 10.0, true},
      {"2147483648", "", "Infinity", "", 5, 10, std::numeric_limits<double>::infinity(), false},
      {"+7", "99999999999999999999", "inf", std::nullopt, 7, 10, 2.0, false},
  };
  for (const auto& c : cases) {
    auto s = StructureLockSettings::from(c.count, c.delay, c.multiplier, c.throwing);
    EXPECT_EQ(s.maxAttemptCount, c.expectCount) << c.count.value_or("-");
    EXPECT_EQ(s.initialRetryDelayMs, c.expectDelay) << c.delay.value_or("-");
    EXPECT_EQ(s.retryDelayMultiplier, c.expectMultiplier) << c.multiplier.value_or("-");
    EXPECT_EQ(s.throwExceptions, c.expectThrow);
  }
}

TEST(CachePathLocks, LockForIsOnePerText) {
  EXPECT_EQ(&CachePath::lockFor("/a/b"), &CachePath::lockFor("/a/b"));
  EXPECT_NE(&CachePath::lockFor("/a/b"), &CachePath::lockFor("/a/b/"));
}

}  // namespace
}  // namespace pelorand::paths
