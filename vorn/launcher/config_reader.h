// Reading the YAML header of a build file. Plain scalars are resolved by the JSON schema
// (null, true/false, integers, floating-point numbers, every other plain text is a text), not
// by the YAML reader's own wider guesses such as "yes" or "~".
#pragma once

#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::launcher {

// A parsed header with the text it came from; `root` is nothing for an empty header.
struct YamlHeader {
  std::string source;
  std::optional<YAML::Node> root;
};

// A scalar as the JSON schema resolves it.
struct JsonScalar {
  enum class Kind { Null, Bool, Int, Float, Text };
  Kind kind = Kind::Null;
  std::string text;  // the scalar as written (nothing for an empty scalar)
};

class ConfigReader {
 public:
  // Reads the header of `buildFile` and parses it. Throws the header errors of
  // Util::readBuildHeader and YAML::Exception for a YAML syntax error.
  static YamlHeader readYaml(const std::filesystem::path& buildFile, std::string_view fileName);
  // Parses a header text.
  static YamlHeader parseYaml(std::string source);

  // The entry `key` of the header's top-level map as uninterpolated texts: one per element of
  // a list, else the value turned into text; empty when there is no map, no such entry or a
  // null value. Throws std::runtime_error when a list element is not a text.
  static std::vector<std::string> settingTexts(const YamlHeader& header, std::string_view key);

  static JsonScalar resolveScalar(const YAML::Node& scalar, std::string_view source);
  // Texts unchanged, integers in decimal of any size, true/false, and floating-point numbers
  // as the shortest text that reads back as the same double, always with a digit after the
  // point, in "E" form below 0.001 and from 10 000 000 up.
  static std::string scalarToText(const JsonScalar& scalar);
  static std::string doubleToText(double value);
};

}  // namespace vorn::launcher
