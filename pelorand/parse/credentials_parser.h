// Reading inline credentials, one per line: host, an optional realm in parentheses, spaces,
// then user ":" password ("repo.example(Realm) alice:s3cret"). A bad line is reported as
// "Malformed credentials" and never quoted, since it may hold a password.
//
//   auto v = CredentialsParser::parseSeq(text);  // every line's DirectCredentials, or errors
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/credentials/direct_credentials.h"
#include "pelorand/util/validation/validation_nel.h"

namespace pelorand::parse {

class CredentialsParser {
 public:
  using Result = util::ValidationNel<std::string, std::vector<credentials::DirectCredentials>>;

  [[nodiscard]] static std::expected<credentials::DirectCredentials, std::string> parse(std::string_view line);
  // Lines split at LF, CR or CRLF; leading Unicode space separators dropped; empty lines
  // skipped. The 1-based numbers of the lines that failed come with the errors, in order.
  struct Lines {
    Result result;
    std::vector<std::size_t> failedLines;
  };
  [[nodiscard]] static Lines parseSeqLines(std::string_view text);
  [[nodiscard]] static Result parseSeq(std::string_view text) { return parseSeqLines(text).result; }
};

// The leading characters of Unicode categories Zs, Zl and Zp removed (not tabs).
std::string_view dropLeadingSpaceSeparators(std::string_view text);

}  // namespace pelorand::parse
