/*
 * Turns option files, system properties and handshake values into the forms the launcher and
 * daemon client need. Option text passes through line splitting, filtering and variable
 * interpolation. The encoders build on one another: strings and lists write a checked count as an
 * int, then append their content to the caller's buffer.
 */
#include "vorn/client/client_util.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "pelorand/util/props/system_properties.h"
#include "pelorand/util/text/ascii.h"
#include "pelorand/os/file_io.h"
#include "vorn/constants/util.h"

namespace vorn::client {
namespace {

// Splits at "\n", "\r\n", "\r" and the Unicode separators U+0085, U+2028 and U+2029.
std::vector<std::string_view> splitOptLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    // Octet length of the separator at `i`; 0 means an ordinary octet.
    std::size_t sep = 0;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      sep = 1;
    } else if (c == '\r') {
      // "\r\n" is one separator, so "a\r\nb" gives two lines with no empty one between.
      sep = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      // U+0085 is C2 85 in UTF-8. The length tests come before each lookahead, so a sequence cut
      // off by the end stays ordinary text.
      sep = 2;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      sep = 3;
    }
    if (sep == 0) {
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    i += sep;
    start = i;
  }
  // "a\n" ends with `start` at the size and adds no empty last line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::vector<std::string> ClientUtil::readOptsFileLines(const std::filesystem::path& file,
                                                       const pelorand::os::EnvVars& vars) {
  auto content = pelorand::os::readFile(file);
  if (!content) {
    // A file that cannot be used counts as absent, but one too large to read is a mistake
    // worth naming.
    if (content.error() == pelorand::os::FileError::tooLarge) {
      throw std::runtime_error("The option file " + file.string() + " is " + content.error().message());
    }
    return {};
  }
  return optsLines(*content, vars);
}

std::vector<std::string> ClientUtil::optsLines(std::string_view content, const pelorand::os::EnvVars& vars) {
  std::vector<std::string> lines;
  for (std::string_view line : splitOptLines(content)) {
    std::string_view trimmed = pelorand::util::ascii::trimSpaceAndControls(line);
    // Comments are dropped before interpolation, so an unset variable named in one cannot throw.
    if (trimmed.empty() || trimmed.front() == '#') continue;
    lines.push_back(constants::Util::interpolateEnvVars(line, vars));
  }
  return lines;
}

std::map<std::string, std::string> ClientUtil::getUserSetProperties() {
  static constexpr std::array<std::string_view, 9> excluded = {"path", "line", "native", "sun", "os",
                                                               "java", "file", "jdk",    "user"};
  const auto userSet = pelorand::util::SystemProperties::matching([](std::string_view name) {
    // Without a dot, find gives npos and the whole name is the group: "java" is excluded,
    // "username" is not.
    const std::string_view first = name.substr(0, name.find('.'));
    return std::none_of(excluded.begin(), excluded.end(), [&](std::string_view e) { return first == e; });
  });
  return {userSet.begin(), userSet.end()};
}

void ClientUtil::writeInt(std::string& out, std::int32_t value) {
  // Unsigned bits make the shifts plain: -2 becomes FFFFFFFE and goes out as FF FF FF FE.
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

void ClientUtil::writeString(std::string& out, std::optional<std::string_view> text) {
  if (!text) {
    writeInt(out, -1);
    return;
  }
  // count() throws before anything is appended, so an oversized text leaves `out` as it was.
  writeInt(out, count(text->size()));
  out.append(*text);
}

void ClientUtil::writeArgs(const std::vector<std::string>& args, std::string& out) {
  writeInt(out, count(args.size()));
  for (const std::string& arg : args) writeString(out, arg);
}

std::int32_t ClientUtil::count(std::size_t size) {
  // A size above 2147483647 has no int32 form, and a wrapped negative count could read as the -1
  // of an absent string.
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("Too long for the daemon handshake: " + std::to_string(size) + " elements or octets");
  }
  return static_cast<std::int32_t>(size);
}

}  // namespace vorn::client
