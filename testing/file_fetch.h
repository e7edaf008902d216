// A fetch function over local files for repository tests, until the cache supplies the real
// one: a file: URL gives the file's whole text, or an error text naming the path; a folder
// URL (ending with "/", or naming a folder) gives an error, so listings fall back to the
// metadata file.
//
//   auto found = repo->find0(module, version, testing_support::fileFetch());
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pelorand/core/repository.h"

namespace testing_support {

// The local path of a file: URL ("file:///a/b" and "file:/a/b" give "/a/b"; "%XX" decoded),
// none for any other URL.
std::optional<std::string> fileUrlPath(std::string_view url);

pelorand::core::Fetch fileFetch();

}  // namespace testing_support
