// A repository that serves modules from local files named in environment variables, one
// variable per module. It stands first when the launcher resolves its daemon, so that a
// test setup can run the launcher against locally built daemon jars by setting one variable.
//
//   VORN_LOCAL_TEST_OVERRIDE_COM_TOVRANE_VORN_RUNNER_DAEMON_3=/abs/daemon.jar
//
// The value holds one absolute path per line. The repository keeps no state and reads the
// environment on every call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelorand/core/repository.h"

namespace vorn::launcher {

class TestOverridesRepo final : public pelorand::core::Repository {
 public:
  // The one shared instance.
  static std::shared_ptr<const TestOverridesRepo> instance();

  // "VORN_LOCAL_TEST_OVERRIDE_" + organization + "-" + name, "." and "-" as "_", upper case.
  static std::string variableName(const pelorand::core::Module& module);
  // The value of the module's variable; none when it is unset.
  static std::optional<std::string> envFor(const pelorand::core::Module& module);
  // The value's lines: LF, CR or CRLF separated; a break at the very end adds no line.
  static std::vector<std::string> lines(const std::string& value);

  // Set (whatever its value): a project with nothing in it; unset: "No test override found
  // for " + the module. The fetch function is never called.
  [[nodiscard]] Lookup<pelorand::core::LookupResult> find(const pelorand::core::Module& module,
                                                          const std::string& version,
                                                          const Fetch& fetch) const override;

  // The listed files that exist, as "file:" artifacts. Throws std::invalid_argument for a
  // line that is not an absolute path or climbs above the root, std::runtime_error when
  // the variable is unset.
  pelorand::core::ArtifactList artifacts(
      const pelorand::core::Dependency& dependency, const pelorand::core::Project& project,
      const std::optional<std::vector<pelorand::core::Classifier>>& classifiers) const override;

  std::string toString() const override { return "TestOverridesRepo"; }
};

}  // namespace vorn::launcher
