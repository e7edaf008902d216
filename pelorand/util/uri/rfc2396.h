// URI parsing by the generic syntax of RFC 2396 (with RFC 2732's bracketed IPv6 hosts), for
// the code that matches credentials to URLs: scheme, server-based authority parts, path,
// query and fragment. Nothing is normalised or lower-cased.
//
//   auto uri = rfc2396::parse("https://user@repo.example:8443/m2/x.jar");
//   if (uri && uri->host == "repo.example") ...
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pelorand::util::rfc2396 {

struct Uri {
  std::optional<std::string> scheme;
  // The raw authority text, when the URI has one ("//" followed by it).
  std::optional<std::string> authority;
  // Set only for a server-based authority: user information percent-decoded, host without
  // port and user information (an IPv6 host keeps its brackets), port absent or its digits.
  std::optional<std::string> userInfo;
  std::optional<std::string> host;
  std::optional<int> port;
  // For an opaque URI (a scheme followed by no "/"), the text after the scheme's ":".
  std::optional<std::string> schemeSpecificPart;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  bool opaque = false;
};

struct ParseError {
  std::string message;  // names the reason and the index in the input
};

// Parses a URI reference; a text that breaks the grammar (a space, a stray "%", a bad
// character) is an error value.
[[nodiscard]] std::expected<Uri, ParseError> parse(std::string_view text);

}  // namespace pelorand::util::rfc2396
