// Bytes read from outside (a secret file, a command's output) taken as UTF-8 text: every
// ill-formed sequence becomes U+FFFD, one for each maximal ill-formed part.
#pragma once

#include <string>
#include <string_view>

namespace brondel::config {

std::string decodeUtf8Lossy(std::string_view bytes);

}  // namespace brondel::config
