/*
 * Expands environment references in setting texts, extracts the leading "//|" block of a build
 * file, and answers two questions about the host process. Interpolation is one left-to-right pass:
 * matchReference decides what each dollar sign starts, and the loop copies the text in between.
 * Header reading runs from the file content through splitLines to a check on each line, which
 * either collects the line's data or throws. The only state kept between calls is the cached
 * terminal test.
 */
#include "vorn/constants/util.h"

#include <unistd.h>

#include <cctype>
#include <exception>
#include <sstream>

#include "pelorand/util/props/system_properties.h"
#include "pelorand/os/file_io.h"

namespace vorn::constants {
namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNamePart(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Matches the name part at `pos`: a "$" or the longest run of name characters.
std::size_t matchName(std::string_view s, std::size_t pos) {
  // A "$" or "${" at the end of the input makes callers pass a position equal to s.size(), so this
  // test has to come before s[pos] is read.
  if (pos >= s.size()) return 0;
  if (s[pos] == '$') return 1;
  if (!isNameStart(s[pos])) return 0;
  std::size_t end = pos + 1;
  while (end < s.size() && isNamePart(s[end])) ++end;
  return end - pos;
}

struct Reference {
  std::size_t length = 0;  // whole reference, 0 when none starts here
  // A view into the searched text, valid only while that text lives.
  std::string_view name;
};

Reference matchReference(std::string_view s, std::size_t pos) {
  if (s[pos] != '$') return {};
  if (pos + 1 < s.size() && s[pos + 1] == '{') {
    std::size_t n = matchName(s, pos + 2);
    // For "${HOME}" at position 0, n is 4, the closing brace is at index 6 and the reference spans
    // n + 3 = 7 characters. An empty or unclosed brace falls through to the bare form, which fails
    // on "{", so the text stays literal.
    if (n > 0 && pos + 2 + n < s.size() && s[pos + 2 + n] == '}') return {n + 3, s.substr(pos + 2, n)};
  }
  std::size_t n = matchName(s, pos + 1);
  if (n > 0) return {n + 1, s.substr(pos + 1, n)};
  return {};
}

}  // namespace

std::string Util::defaultMissingVarHandler(std::string_view name) {
  throw std::invalid_argument("Cannot interpolate missing env var '" + std::string(name) + "'");
}

std::string Util::interpolateEnvVars(std::string_view input, const pelorand::os::EnvVars& vars, const MissingVarHandler& onMissing) {
  std::string out;
  out.reserve(input.size());
  std::size_t pos = 0;
  while (pos < input.size()) {
    std::size_t dollar = input.find('$', pos);
    if (dollar == std::string_view::npos) {
      out.append(input.substr(pos));
      break;
    }
    out.append(input.substr(pos, dollar - pos));
    Reference ref = matchReference(input, dollar);
    if (ref.length == 0) {
      // Only the dollar sign is consumed, so a reference right behind it is still found: in "${$A"
      // the "${" is copied and "$A" is then replaced.
      out += '$';
      pos = dollar + 1;
      continue;
    }
    // In "$$HOME" the reference is the first two characters, so the scan resumes at "HOME" and the
    // result is the literal "$HOME".
    if (ref.name == "$") {
      out += '$';
    } else if (auto it = vars.find(ref.name); it != vars.end()) {
      out += it->second;
    } else {
      out += onMissing(ref.name);
    }
    pos = dollar + ref.length;
  }
  return out;
}

// The returned views point into `text`, so the caller must keep its storage alive while using
// them.
std::vector<std::string_view> Util::splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
    // Without this step "b\r\nc" would give an extra empty line between "b" and "c", which would
    // end a build header early and shift the reported line indexes.
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

void Util::throwBuildHeaderError(std::string_view fileName, std::size_t index, std::string_view line,
                                 std::string_view message) {
  std::ostringstream text;
  text << "Invalid YAML header comment at " << fileName << ":" << index << ": " << line << "\n" << message;
  throw BuildHeaderError(text.str());
}

std::string Util::readBuildHeader(const std::filesystem::path& buildFile, std::string_view fileName) {
  auto content = pelorand::os::readFile(buildFile);
  if (!content) {
    try {
      // Thrown only to be caught at once: throw_with_nested attaches the exception currently being
      // handled, so one must be active for the file error to become the nested cause.
      throw std::filesystem::filesystem_error("cannot read the build file", buildFile, content.error());
    } catch (...) {
      std::throw_with_nested(std::runtime_error("Failed to read the build header of " + buildFile.string()));
    }
  }
  return buildHeaderOf(*content, fileName, buildFile.filename().string().starts_with("build."));
}

std::string Util::buildHeaderOf(std::string_view content, std::string_view fileName, bool isBuildFile) {
  std::string header;
  bool first = true;
  bool seenNonHeaderLine = false;
  std::size_t index = 0;
  for (std::string_view line : splitLines(content)) {
    if (!line.starts_with("//|")) {
      seenNonHeaderLine = true;
    } else {
      if (!isBuildFile) {
        throwBuildHeaderError(fileName, index, line,
                              "YAML header can only be defined in the `build.vorn` file, not `" + std::string(fileName) +
                                  "`");
      }
      if (seenNonHeaderLine) {
        throwBuildHeaderError(fileName, index, line, "YAML header comments can only occur at the start of the file");
      }
      // A bare "//|" is shorter than four characters and passes as an empty header line, while
      // "//|x" is refused.
      if (line.size() >= 4 && !line.starts_with("//| ")) {
        throwBuildHeaderError(fileName, index, line,
                              "YAML header comments must start with `//| ` with a newline separating the `|` and "
                              "the data on the right");
      }
      // The separator depends on `first` and not on whether `header` is empty, so an empty leading
      // header line still keeps its newline.
      if (!first) header += '\n';
      first = false;
      if (line.size() > 4) header.append(line.substr(4));
    }
    ++index;
  }
  return header;
}

bool Util::hasConsole() {
  static const bool console = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  return console;
}

std::string Util::lowerCaseOsName() {
  std::string name = pelorand::util::SystemProperties::get("os.name").value_or("");
  // The cast to unsigned char is required because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace vorn::constants
