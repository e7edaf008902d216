// Repository strings: shortcuts ("central", "ivy2Local", "sonatype:releases", ...), Ivy
// patterns ("ivy:" + pattern, "|" + metadata pattern), URLs (credentials taken from their
// user information) and local paths. Errors are values; user information in them shows as
// "****".
//
//   auto repos = RepositoryParser::repositories({"central", "https://u:p@repo.example/m2"});
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/core/repository.h"
#include "pelorand/util/validation/validation_nel.h"

namespace pelorand::internal {

using RepositoryPtr = std::shared_ptr<const core::Repository>;

// The public shortcuts, the "ivy:" form and a plain Maven root.
class SharedRepositoryParser {
 public:
  [[nodiscard]] static std::expected<RepositoryPtr, std::string> repository(std::string_view input);
};

// The local shortcuts, then the shared syntax, the URL check and credentials from the URL.
class PlatformRepositoryParser {
 public:
  [[nodiscard]] static std::expected<RepositoryPtr, std::string> repository(std::string_view input);
};

class RepositoryParser : public PlatformRepositoryParser {
 public:
  using Result = util::ValidationNel<std::string, std::vector<RepositoryPtr>>;
  // Every string parsed; all repositories, or every error in input order.
  [[nodiscard]] static Result repositories(const std::vector<std::string>& inputs) {
    return repositories0(inputs, std::nullopt);
  }
  // With a default list, a string exactly "default" contributes that list.
  [[nodiscard]] static Result repositories0(const std::vector<std::string>& inputs,
                                            const std::optional<std::vector<RepositoryPtr>>& defaults);
};

}  // namespace pelorand::internal
