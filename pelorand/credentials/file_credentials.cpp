/*
 * Turns a properties file into a list of credentials entries. `get` reads the file, repairs its
 * encoding and hands the text to `parse`, which builds one entry for each key ending in
 * ".username" and finds the other settings under the same prefix. `parse` reports problems as
 * error values, and `get` turns them into exceptions. One bad entry fails the whole file, so
 * callers never receive a partial list.
 */
#include "pelorand/credentials/file_credentials.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "pelorand/util/props/properties.h"
#include "pelorand/util/text/ascii.h"
#include "pelorand/util/text/utf8.h"

namespace pelorand::credentials {
namespace {

// Accepts only "true" and "false", in any letter case. Anything else, such as "yes" or "1", is an
// error that quotes the value as written, not a silent false.
[[nodiscard]] std::expected<bool, std::string> parseBoolean(const std::string& value) {
  const std::string lower = util::ascii::toLower(value);
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::unexpected("For input string: \"" + value + "\"");
}

// Malformed UTF-8 sequences become U+FFFD, one per offending byte.
std::string decodeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp = 0;
    if (const std::size_t len = util::utf8::decode(bytes, i, cp)) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      // The replacement takes three bytes where one was read, so `out` may outgrow its
      // reservation: "a", 0xFF, "b" becomes five bytes. Moving on by a single byte lets decoding
      // resume at the next valid sequence.
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

}  // namespace

std::expected<std::vector<DirectCredentials>, std::string> FileCredentials::parse(std::string_view content,
                                                                                  std::string_view origin) {
  auto table = util::parseProperties(content);
  // Names the file and the line, never the line's text: it may hold a password.
  if (!table) {
    return std::unexpected("Malformed \\uxxxx encoding in " + std::string(origin) + " at line " +
                           std::to_string(table.error().line));
  }
  static constexpr std::string_view suffix = ".username";
  std::vector<DirectCredentials> result;
  for (const auto& [key, user] : table->entries()) {
    // Only a user name starts an entry: "repo.username" gives the prefix "repo", which then
    // requires "repo.password" and "repo.host". A password or host without a matching user name is
    // ignored.
    if (!key.ends_with(suffix)) continue;
    const std::string prefix = key.substr(0, key.size() - suffix.size());
    auto password = table->get(prefix + ".password");
    if (!password) return std::unexpected("Property " + prefix + ".password not found in " + std::string(origin));
    auto host = table->get(prefix + ".host");
    if (!host) return std::unexpected("Property " + prefix + ".host not found in " + std::string(origin));
    // An absent flag takes the fallback, but one that is present and unreadable is an error.
    auto flag = [&](const char* name, bool fallback) -> std::expected<bool, std::string> {
      auto v = table->get(prefix + name);
      return v ? parseBoolean(*v) : fallback;
    };
    auto matchHost = flag(".auto", true);
    if (!matchHost) return std::unexpected(matchHost.error());
    auto httpsOnly = flag(".https-only", false);
    if (!httpsOnly) return std::unexpected(httpsOnly.error());
    auto passOnRedirect = flag(".pass-on-redirect", false);
    if (!passOnRedirect) return std::unexpected(passOnRedirect.error());
    // An absent realm is passed on as none, which accepts any realm.
    result.push_back(DirectCredentials(*host, user, *password)
                         .withRealm(table->get(prefix + ".realm"))
                         .withMatchHost(*matchHost)
                         .withHttpsOnly(*httpsOnly)
                         .withPassOnRedirect(*passOnRedirect));
  }
  return result;
}

std::int32_t FileCredentials::hashCode() const { return util::record::hash(*this); }

std::vector<DirectCredentials> FileCredentials::get() const {
  std::error_code ec;
  // The `error_code` overload does not throw, so a path that cannot be examined counts as not
  // found, as does a directory.
  if (!std::filesystem::is_regular_file(path_, ec)) {
    if (optional_) return {};
    throw CredentialsFileError("Credential file " + path_ + " not found");
  }
  std::ifstream in(path_, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Applies to optional files too: optional excuses absence, not a failed read. A failed open does
  // not set `bad()`, hence the separate `is_open()` check.
  if (in.bad() || !in.is_open()) throw CredentialsFileError("Cannot read credential file " + path_);
  auto parsed = parse(decodeUtf8(bytes), path_);
  if (!parsed) throw CredentialsFileError(parsed.error());
  return std::move(*parsed);
}

}  // namespace pelorand::credentials
