/*
 * Turns properties text into a key-to-value map in two passes. The first splits it into logical
 * lines, dropping blank lines and comments and joining continued lines; the second cuts each line
 * into key, separator and value and resolves the escapes. The first pass leaves escapes as they
 * are and looks at backslashes only to decide whether a line goes on.
 */
#include "vorn/constants/properties.h"

#include "pelorand/util/utf8.h"

#include <vector>

namespace vorn::constants {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Joins natural lines into logical ones: a line ending in an odd number of backslashes
// goes on with the next line, whose leading blanks are dropped.
std::vector<std::string> logicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool continuing = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view natural = text.substr(pos, end - pos);
    if (continuing) {
      std::size_t i = 0;
      while (i < natural.size() && isBlank(natural[i])) ++i;
      natural.remove_prefix(i);
    } else {
      std::size_t i = 0;
      while (i < natural.size() && isBlank(natural[i])) ++i;
      if (i == natural.size() || natural[i] == '#' || natural[i] == '!') {
        // Emptied before the backslash count, so a comment ending in a backslash does not
        // continue.
        natural = {};
      }
    }
    std::size_t backslashes = 0;
    while (backslashes < natural.size() && natural[natural.size() - 1 - backslashes] == '\\') ++backslashes;
    // Pairs are escaped backslashes: two at the end close the line, three leave one pair and join
    // the next line.
    continuing = backslashes % 2 == 1;
    if (continuing) natural.remove_suffix(1);
    current.append(natural);
    if (!continuing) {
      if (!current.empty()) lines.push_back(std::move(current));
      current.clear();
    }
    if (end == text.size()) break;
    pos = end + 1;
    // CR LF is one line end; taken as two, the empty line between them would end a continuation.
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, unsigned cp) { pelorand::util::utf8::append(out, cp); }

// Reads one key or value from `line` starting at `pos`, resolving escapes; a key stops at
// an unescaped "=", ":" or blank.
std::string readPart(std::string_view line, std::size_t& pos, bool isKey) {
  std::string out;
  while (pos < line.size()) {
    char c = line[pos];
    if (isKey && (c == '=' || c == ':' || isBlank(c))) break;
    ++pos;
    if (c != '\\' || pos == line.size()) {
      out += c;
      continue;
    }
    char e = line[pos++];
    switch (e) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        unsigned cp = 0;
        int digits = 0;
        // Takes up to four hex digits and stops early at another character; 00e9 gives 14 * 16 + 9
        // = 233.
        while (digits < 4 && pos < line.size() && hexValue(line[pos]) >= 0) {
          cp = cp * 16 + static_cast<unsigned>(hexValue(line[pos++]));
          ++digits;
        }
        appendUtf8(out, cp);
        break;
      }
      // Any other escaped character stands for itself, so \: gives a colon and \= can be part of a
      // key.
      default: out += e;
    }
  }
  return out;
}

}  // namespace

PropertiesTable parseProperties(std::string_view text) {
  PropertiesTable table;
  for (const std::string& line : logicalLines(text)) {
    std::size_t pos = 0;
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    std::string key = readPart(line, pos, true);
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    // At most one separator is consumed, so a==b gives the value =b; with blanks alone, the value
    // starts after them.
    if (pos < line.size() && (line[pos] == '=' || line[pos] == ':')) ++pos;
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    table.insert_or_assign(std::move(key), readPart(line, pos, false));
  }
  return table;
}

}  // namespace vorn::constants
