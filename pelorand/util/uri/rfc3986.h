// Resolving a URI reference against a base URI by RFC 3986 (section 5.2), giving the result
// in ASCII form: bytes outside ASCII become percent-escapes of their UTF-8 bytes. Used to
// follow redirect locations, so it handles the forms libraries differ on: "" (the base
// without fragment), "#s", "g:h" (another scheme), "//host", "../x".
#pragma once

#include "pelorand/util/uri/rfc2396.h"

#include <expected>
#include <string>
#include <string_view>

namespace pelorand::util::rfc3986 {

// The target of `reference` seen from `base`. Either text failing the URI grammar (after
// escaping non-ASCII bytes) is a parse error value naming the text.
[[nodiscard]] std::expected<std::string, rfc2396::ParseError> resolve(std::string_view base, std::string_view reference);

// Percent-escapes every byte at or above 0x80.
std::string toAscii(std::string_view text);

}  // namespace pelorand::util::rfc3986
