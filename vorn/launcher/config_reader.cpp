/*
 * Parses a build header and turns one of its entries into setting texts. The source text travels
 * with the parsed tree, because resolveScalar goes back to it for words the YAML reader has
 * already reduced to null. settingTexts finds the entry and resolves each scalar to a kind; a list
 * accepts only texts, while a single value of another kind is rendered through scalarToText and
 * doubleToText.
 */
#include "vorn/launcher/config_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "vorn/constants/util.h"

namespace vorn::launcher {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Matches -?(0|[1-9][0-9]*) from `pos`; returns the end or npos.
std::size_t matchIntPart(std::string_view s, std::size_t pos) {
  if (pos < s.size() && s[pos] == '-') ++pos;
  if (pos >= s.size() || !isDigit(s[pos])) return std::string_view::npos;
  // A leading zero ends the number, so "012" leaves "12" unmatched and ends up as a text.
  if (s[pos] == '0') return pos + 1;
  while (pos < s.size() && isDigit(s[pos])) ++pos;
  return pos;
}

// A failed match returns npos, which never equals the size, so it needs no test of its own.
bool isJsonInt(std::string_view s) { return matchIntPart(s, 0) == s.size(); }

// -?(0|[1-9][0-9]*)(\.[0-9]*)?([eE][-+]?[0-9]+)?
bool isJsonFloat(std::string_view s) {
  std::size_t pos = matchIntPart(s, 0);
  if (pos == std::string_view::npos) return false;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    while (pos < s.size() && isDigit(s[pos])) ++pos;
  }
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
    // An exponent needs at least one digit, so "1e" is a text, whereas "1." is a number because
    // the digits after the point are optional.
    if (pos >= s.size() || !isDigit(s[pos])) return false;
    while (pos < s.size() && isDigit(s[pos])) ++pos;
  }
  return pos == s.size();
}

// The reader turns the plain scalars "~", "Null" and "NULL" into nulls without keeping their
// text; under the JSON schema they are texts, so take the text back from the source. A null
// whose position holds such a word followed by ":" is an empty value before the next key.
[[nodiscard]] std::optional<std::string> nullWordAt(std::string_view source, const YAML::Mark& mark) {
  // The mark is an offset into the loaded text, so `source` must be that same text. A mark without
  // a position is negative and is rejected before the cast to an unsigned type.
  if (mark.pos < 0 || static_cast<std::size_t>(mark.pos) >= source.size()) return std::nullopt;
  std::string_view rest = source.substr(static_cast<std::size_t>(mark.pos));
  for (std::string_view word : {"~", "Null", "NULL"}) {
    if (!rest.starts_with(word)) continue;
    std::string_view after = rest.substr(word.size());
    std::size_t i = 0;
    while (i < after.size() && (after[i] == ' ' || after[i] == '\t')) ++i;
    if (i < after.size() && after[i] == ':') return std::nullopt;
    if (after.empty() || after[0] == ' ' || after[0] == '\t' || after[0] == '\n' || after[0] == '\r' ||
        after[0] == ',' || after[0] == ']' || after[0] == '}') {
      return std::string(word);
    }
  }
  return std::nullopt;
}

const char* kindName(JsonScalar::Kind kind) {
  switch (kind) {
    case JsonScalar::Kind::Null: return "a null";
    case JsonScalar::Kind::Bool: return "a boolean";
    case JsonScalar::Kind::Int: return "an integer";
    case JsonScalar::Kind::Float: return "a floating-point number";
    case JsonScalar::Kind::Text: return "a text";
  }
  return "a value";
}

// Scalars follow the JSON rules; lists and maps are written in flow style, so a nested map reads
// like "{a: 1}" in a setting or an error message.
std::string nodeToText(const YAML::Node& node, std::string_view source) {
  if (node.IsScalar() || node.IsNull()) return ConfigReader::scalarToText(ConfigReader::resolveScalar(node, source));
  YAML::Emitter out;
  out.SetMapFormat(YAML::Flow);
  out.SetSeqFormat(YAML::Flow);
  out << node;
  return out.c_str();
}

}  // namespace

YamlHeader ConfigReader::parseYaml(std::string source) {
  // The text is moved into the header before loading, so node positions refer to the copy that
  // later lookups receive.
  YamlHeader header{std::move(source), std::nullopt};
  YAML::Node root = YAML::Load(header.source);
  // An empty, comment-only or null document leaves `root` unset, which settingTexts treats as
  // having no entries.
  if (root.IsDefined() && !root.IsNull()) header.root = root;
  return header;
}

YamlHeader ConfigReader::readYaml(const std::filesystem::path& buildFile, std::string_view fileName) {
  return parseYaml(constants::Util::readBuildHeader(buildFile, fileName));
}

JsonScalar ConfigReader::resolveScalar(const YAML::Node& node, std::string_view source) {
  if (node.IsNull()) {
    if (auto word = nullWordAt(source, node.Mark())) return {JsonScalar::Kind::Text, *word};
    return {JsonScalar::Kind::Null, {}};
  }
  const std::string& text = node.Scalar();
  // Quoted scalars carry the "!" tag and explicit !!str forces a text; only the rest resolve.
  if (node.Tag() == "!" || node.Tag() == "tag:yaml.org,2002:str") return {JsonScalar::Kind::Text, text};
  if (text == "null") return {JsonScalar::Kind::Null, text};
  if (text == "true" || text == "false") return {JsonScalar::Kind::Bool, text};
  // Integers must be tested before floats: every integer also matches the float pattern, and "17"
  // would otherwise come out as "17.0".
  if (isJsonInt(text)) return {JsonScalar::Kind::Int, text};
  if (isJsonFloat(text)) return {JsonScalar::Kind::Float, text};
  return {JsonScalar::Kind::Text, text};
}

std::string ConfigReader::doubleToText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Zero lies below the 1e-3 limit and would otherwise be written as "0.0E0". signbit is needed
  // because -0.0 compares equal to 0.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double.
  // That is at most 24 characters in scientific form, well within the buffer.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));  // like -1.2345e+07
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const std::size_t e = sci.find('e');
  std::string digits;
  // Dropping the point leaves pure digits to be placed by the exponent: "1.5e+03" becomes "15"
  // with exponent 3.
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string out = negative ? "-" : "";
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-3 && magnitude < 1e7) {
    // 0.001 has digits "1" and exponent -3, so two zeros go between "0." and the digit.
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      // 1500 has digits "15" and exponent 3, so four integer digits are needed and two zeros are
      // added before ".0". 12.5 has digits "125" and exponent 1, so the point goes after the
      // second digit.
      const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, intDigits);
        out += '.';
        out += digits.substr(intDigits);
      }
    }
    return out;
  }
  out += digits[0];
  out += '.';
  // The "0" keeps a digit behind the point when there is only one, as in "1.0E7".
  out += digits.size() > 1 ? digits.substr(1) : "0";
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

std::string ConfigReader::scalarToText(const JsonScalar& scalar) {
  switch (scalar.kind) {
    case JsonScalar::Kind::Int:
      // Integers are never converted to a number, so their size is unlimited; only "-0" loses its
      // sign.
      return scalar.text == "-0" ? "0" : scalar.text;
    case JsonScalar::Kind::Float:
      // strtod returns an infinity when the value is too large, so "1e400" becomes "Infinity".
      return doubleToText(std::strtod(scalar.text.c_str(), nullptr));
    case JsonScalar::Kind::Null:
      return "null";
    default:
      return scalar.text;
  }
}

std::vector<std::string> ConfigReader::settingTexts(const YamlHeader& header, std::string_view key) {
  if (!header.root || !header.root->IsMap()) return {};
  for (const auto& entry : *header.root) {
    // The comparison is exact and case-sensitive, and the first matching key decides the result.
    if (!entry.first.IsScalar() || entry.first.Scalar() != key) continue;
    const YAML::Node& value = entry.second;
    if (value.IsSequence()) {
      std::vector<std::string> texts;
      std::size_t index = 0;
      for (const auto& element : value) {
        const bool scalar = element.IsScalar() || element.IsNull();
        // The default JsonScalar is only a filler for lists and maps; the error path names those
        // by node type and never by its kind.
        const JsonScalar resolved = scalar ? resolveScalar(element, header.source) : JsonScalar{};
        // Lists are stricter than single values: an unquoted 5 is refused here, but is accepted as
        // "5" when it is the whole entry. The element number in the message counts from 0.
        if (!scalar || resolved.kind != JsonScalar::Kind::Text) {
          const std::string what = scalar ? kindName(resolved.kind) : element.IsMap() ? "a map" : "a list";
          throw std::runtime_error("The build header entry \"" + std::string(key) + "\" must be a text or a list of texts, "
                                   "but element " + std::to_string(index) + " is " + what + ": " +
                                   nodeToText(element, header.source));
        }
        texts.push_back(resolved.text);
        ++index;
      }
      return texts;
    }
    // An empty value or "null" means no setting, while "~" resolves to a text and is returned as
    // one below.
    if (value.IsNull() && resolveScalar(value, header.source).kind == JsonScalar::Kind::Null) return {};
    return {nodeToText(value, header.source)};
  }
  return {};
}

}  // namespace vorn::launcher
