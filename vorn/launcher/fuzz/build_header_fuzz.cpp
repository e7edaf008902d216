// Any bytes as the content of a root build file and as an option file: the header reader,
// the YAML reader and the interpolation either give setting lines or one of their documented
// errors, never a crash, leak or loop.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "vorn/client/client_util.h"
#include "vorn/constants/environment.h"
#include "vorn/constants/util.h"
#include "vorn/launcher/config_reader.h"

namespace {

const vorn::constants::EnvVars& variables() {
  static const vorn::constants::EnvVars vars = {
      {"HOME", "/home/u"}, {"PWD", "/p"}, {"WORKSPACE", "/p"}, {"VORN_VERSION", "1.0.0"}, {"SOME_VAR", "v"}};
  return vars;
}

void settingsFromHeader(std::string_view content) {
  using namespace vorn;
  try {
    const launcher::YamlHeader header =
        launcher::ConfigReader::parseYaml(constants::Util::buildHeaderOf(content, "build.vorn", true));
    for (std::string_view key : {"vorn-opts", "vorn-jvm-opts", "vorn-jvm-version"}) {
      for (const std::string& text : launcher::ConfigReader::settingTexts(header, key)) {
        (void)constants::Util::interpolateEnvVars(text, variables());
      }
    }
  } catch (const std::runtime_error&) {  // header, YAML and list element errors
  } catch (const std::invalid_argument&) {  // an unset variable
  }
}

void settingsFromOptionFile(std::string_view content) {
  try {
    (void)vorn::client::ClientUtil::optsLines(content, variables());
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  settingsFromHeader(content);
  settingsFromOptionFile(content);
  return 0;
}
