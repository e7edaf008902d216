/*
 * Runs the RFC 2396 parser over tables of texts and compares the outcome with expected components
 * or error messages. One test covers accepted and refused texts, another checks that path, query
 * and fragment come back with their escapes undecoded, and the last feeds malformed schemes to
 * both this parser and UriReference. That last test relies on UriReference::parse passing the
 * parser's message through and adding a colon and the input.
 */
#include "pelorand/util/uri/rfc2396.h"

#include <gtest/gtest.h>

#include "pelorand/util/uri/uri_reference.h"

#include <string>
#include <utility>
#include <vector>

namespace pelorand::util::rfc2396 {
namespace {

// One table row: the input, whether it should parse, and the parts expected from it. When ok is
// false the loop skips the component checks, so refused rows leave those fields empty.
struct Case {
  std::string text;
  bool ok;
  std::optional<std::string> scheme;
  std::optional<std::string> host;
  std::optional<std::string> userInfo;
  std::optional<int> port;
};

TEST(Rfc2396, ComponentsAndRefusals) {
  const std::vector<Case> cases = {
      {"https://repo.example/m2/a.jar", true, "https", "repo.example", std::nullopt, std::nullopt},
      {"http://u%40x:p@h.example:8080/p?q#f", true, "http", "h.example", "u@x:p", 8080},
      {"http://127.0.0.1:80/", true, "http", "127.0.0.1", std::nullopt, 80},
      {"http://[::1]:9000/x", true, "http", "[::1]", std::nullopt, 9000},
      {"http://host.example./x", true, "http", "host.example.", std::nullopt, std::nullopt},
      {"http://host:/x", true, "http", "host", std::nullopt, std::nullopt},
      // Not server-based: a registry authority, so no host.
      {"http://under_score.example/x", true, "http", std::nullopt, std::nullopt, std::nullopt},
      {"file:///tmp/x", true, "file", std::nullopt, std::nullopt, std::nullopt},
      {"file:/tmp/x", true, "file", std::nullopt, std::nullopt, std::nullopt},
      {"mailto:a@b", true, "mailto", std::nullopt, std::nullopt, std::nullopt},
      {"relative/path", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"http://h/a b", false, {}, {}, {}, {}},
      {"http://h/a%2", false, {}, {}, {}, {}},
      {"http://h/a%g0", false, {}, {}, {}, {}},
      {"http://h/a\"b", false, {}, {}, {}, {}},
      {"http:", false, {}, {}, {}, {}},
      {":x", false, {}, {}, {}, {}},
      {"http://", false, {}, {}, {}, {}},
      {"http://h/#frag ment", false, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto uri = parse(c.text);
    // A wrong outcome has to end the test here, because the checks below dereference uri and that
    // needs a value.
    ASSERT_EQ(uri.has_value(), c.ok) << (uri ? "" : uri.error().message);
    if (!c.ok) continue;
    EXPECT_EQ(uri->scheme, c.scheme);
    EXPECT_EQ(uri->host, c.host);
    EXPECT_EQ(uri->userInfo, c.userInfo);
    EXPECT_EQ(uri->port, c.port);
  }
}

TEST(Rfc2396, PathQueryAndFragmentKeptAsWritten) {
  auto uri = parse("https://h.example/a%20b/c?x=1&y=%41#top");
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->path, "/a%20b/c");
  EXPECT_EQ(uri->query, "x=1&y=%41");
  EXPECT_EQ(uri->fragment, "top");
  EXPECT_EQ(parse("http://h/a b").error().message, "Illegal character in path at index 10");
}

// A colon ahead of any "/", "?" or "#" ends a scheme, which must then be well formed; the
// reference parser reports the same errors with the input after them.
TEST(Rfc2396, SchemeErrorsAreSharedWithTheReferenceParser) {
  // For "http:" the expected index 5 is the length of the text, the place where the absent part
  // would have started.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1abc:x", "Illegal character in scheme name at index 0"},
      {"a_b:c", "Illegal character in scheme name at index 1"},
      {"ht tp://h/", "Illegal character in scheme name at index 2"},
      {":x", "Expected scheme name at index 0"},
      {"http:", "Expected scheme-specific part at index 5"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto uri = parse(text);
    ASSERT_FALSE(uri.has_value());
    EXPECT_EQ(uri.error().message, message);
    auto reference = UriReference::parse(text);
    ASSERT_FALSE(reference.has_value());
    EXPECT_EQ(reference.error(), message + ": " + text);
  }
  // A colon after a "/" belongs to the path.
  auto relative = parse("a/b:c");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->scheme, std::nullopt);
  EXPECT_EQ(relative->path, "a/b:c");
}

}  // namespace
}  // namespace pelorand::util::rfc2396
