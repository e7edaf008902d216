// Launcher settings from option files and the build header.
#include <filesystem>

#include "vorn/client/client_util.h"
#include "vorn/constants/build_info.h"
#include "vorn/constants/code_gen_constants.h"
#include "vorn/constants/util.h"
#include "vorn/launcher/config_reader.h"
#include "vorn/launcher/vorn_process_launcher.h"

namespace vorn::launcher {

namespace fs = std::filesystem;

// Starts from the process environment and overwrites four names, so an inherited value of PWD or
// VORN_VERSION cannot win.
pelorand::os::EnvVars VornProcessLauncher::interpolationVariables() {
  pelorand::os::EnvVars vars = pelorand::os::processEnvironment();
  // Symbolic links are resolved here, so the folder may read differently from the shell's own PWD.
  const std::string cwd = fs::canonical(fs::current_path()).string();
  vars.insert_or_assign("PWD", cwd);
  vars.insert_or_assign("WORKSPACE", cwd);
  vars.insert_or_assign("VORN_VERSION", constants::BuildInfo::vornVersion());
  vars.insert_or_assign("VORN_BIN_PLATFORM", constants::BuildInfo::vornBinPlatform());
  return vars;
}

// The option file ends the search even when it is empty. Otherwise the first root build file that
// exists decides alone: if its header lacks the key, later build files are not tried.
VornProcessLauncher::Lines VornProcessLauncher::loadVornConfig(std::string_view key) {
  const pelorand::os::EnvVars vars = interpolationVariables();
  // The key "vorn-opts" gives the file ".vorn-opts" in the current folder.
  const fs::path optsFile = fs::absolute("." + std::string(key));
  std::error_code ec;
  // With the error code overload, a check that fails counts as an absent file instead of throwing.
  if (fs::exists(optsFile, ec)) return client::ClientUtil::readOptsFileLines(optsFile, vars);

  for (std::string_view name : constants::CodeGenConstants::rootBuildFileNames) {
    const fs::path buildFile(name);
    if (!fs::exists(buildFile, ec)) continue;
    const std::string header = constants::Util::readBuildHeader(buildFile, name);
    // The memo keeps the texts as written; interpolating on every call lets a changed
    // variable or a moved project folder take effect at once.
    Lines texts = cachedComputedValue(key, header, [&] {
      return ConfigReader::settingTexts(ConfigReader::parseYaml(header), key);
    });
    for (std::string& text : texts) text = constants::Util::interpolateEnvVars(text, vars);
    return texts;
  }
  return {};
}

VornProcessLauncher::Lines VornProcessLauncher::vornOpts() { return loadVornConfig("vorn-opts"); }

VornProcessLauncher::Lines VornProcessLauncher::vornJvmOpts() { return loadVornConfig("vorn-jvm-opts"); }

// Just the first line counts; no lines at all means no version is set.
std::optional<std::string> VornProcessLauncher::vornJvmVersion() {
  Lines lines = loadVornConfig("vorn-jvm-version");
  if (lines.empty()) return std::nullopt;
  return lines.front();
}

}  // namespace vorn::launcher
