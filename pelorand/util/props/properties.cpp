/*
 * Parses a properties text in two stages. `logicalLines` drops comments and blank lines and joins
 * continued ones, leaving escapes untouched; `parseProperties` then splits each logical line with
 * two calls of `readPart`, which share one position and resolve the escapes. The pairs go into
 * `Properties`, where a vector keeps the order and a map gives each key's place in it. Entries are
 * not removed one by one, so those places stay valid.
 */
#include "pelorand/util/props/properties.h"

#include "pelorand/util/text/utf8.h"

#include <utility>
#include <vector>

namespace pelorand::util {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Joins natural lines into logical ones: a line ending in an odd number of backslashes
// goes on with the next line, whose leading blanks are dropped.
// Each logical line comes with the 1-based number of the natural line it starts on.
std::vector<std::pair<std::size_t, std::string>> logicalLines(std::string_view text) {
  std::vector<std::pair<std::size_t, std::string>> lines;
  std::string current;
  std::size_t number = 0;
  std::size_t start = 0;
  bool continuing = false;
  std::size_t pos = 0;
  // `<=` allows one more, empty line after a final line ending; it completes a continued line or
  // is dropped.
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view natural = text.substr(pos, end - pos);
    ++number;
    if (!continuing) start = number;
    // A continued line is not tested for comments: `a=1,\` followed by `#b` gives `a=1,#b`.
    if (continuing) {
      std::size_t i = 0;
      while (i < natural.size() && isBlank(natural[i])) ++i;
      natural.remove_prefix(i);
    } else {
      std::size_t i = 0;
      while (i < natural.size() && isBlank(natural[i])) ++i;
      // Emptied before the backslashes are counted, so a comment ending in a backslash does not
      // swallow the next line.
      if (i == natural.size() || natural[i] == '#' || natural[i] == '!') {
        natural = {};
      }
    }
    // Two backslashes at the end are one escaped backslash and end the line; with three, the last
    // one continues it and the pair stays for `readPart`.
    std::size_t backslashes = 0;
    while (backslashes < natural.size() && natural[natural.size() - 1 - backslashes] == '\\') ++backslashes;
    continuing = backslashes % 2 == 1;
    if (continuing) natural.remove_suffix(1);
    current.append(natural);
    if (!continuing) {
      if (!current.empty()) lines.emplace_back(start, std::move(current));
      current.clear();
    }
    if (end == text.size()) break;
    pos = end + 1;
    // CR LF counts as one line ending, otherwise the reported line numbers would run ahead.
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  // Holds something only when the text ends right after a continuing backslash.
  if (!current.empty()) lines.emplace_back(start, std::move(current));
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
// an unescaped "=", ":" or blank. Unicode escapes are UTF-16 units: a pair of them may form
// one character, and a lone surrogate becomes U+FFFD.
bool readPart(std::string_view line, std::size_t& pos, bool isKey, std::string& out) {
  // Holds a high surrogate until its partner arrives; zero means none is waiting.
  char16_t pendingHigh = 0;
  auto flushHigh = [&] {
    if (pendingHigh != 0) appendUtf8(out, 0xFFFD);
    pendingHigh = 0;
  };
  while (pos < line.size()) {
    char c = line[pos];
    // The separator is left unread for `parseProperties` to skip.
    if (isKey && (c == '=' || c == ':' || isBlank(c))) break;
    ++pos;
    if (c != '\\' || pos == line.size()) {
      flushHigh();
      out += c;
      continue;
    }
    char e = line[pos++];
    if (e != 'u') flushHigh();
    switch (e) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        unsigned unit = 0;
        for (int digits = 0; digits < 4; ++digits) {
          if (pos >= line.size() || hexValue(line[pos]) < 0) return false;
          unit = unit * 16 + static_cast<unsigned>(hexValue(line[pos++]));
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          flushHigh();
          pendingHigh = static_cast<char16_t>(unit);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          if (pendingHigh != 0) {
            // For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800u) << 10) + (unit - 0xDC00u));
            pendingHigh = 0;
          } else {
            appendUtf8(out, 0xFFFD);
          }
        } else {
          flushHigh();
          appendUtf8(out, unit);
        }
        break;
      }
      // Other characters stand for themselves, so `\:` puts a colon into a key.
      default: out += e;
    }
  }
  flushHigh();
  return true;
}

}  // namespace

void Properties::set(std::string key, std::string value) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    entries_[it->second].second = std::move(value);
    return;
  }
  // The index takes its copy of the key first, since the next line moves the key away; the current
  // size is the place the entry is about to get.
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
}

// The pointer leads into `entries_`: a later `set` may change the value or move the storage, so
// keep it no longer than that.
const std::string* Properties::find(std::string_view key) const {
  auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

std::optional<std::string> Properties::get(std::string_view key) const {
  if (const std::string* v = find(key)) return *v;
  return std::nullopt;
}

std::expected<Properties, PropertiesError> parseProperties(std::string_view text) {
  Properties table;
  for (const auto& [number, line] : logicalLines(text)) {
    const PropertiesError malformed{"Malformed \\uxxxx encoding.", number};
    std::size_t pos = 0;
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    std::string key;
    std::string value;
    if (!readPart(line, pos, true, key)) return std::unexpected(malformed);
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    // At most one separator is skipped: `a==b` gives the value `=b`.
    if (pos < line.size() && (line[pos] == '=' || line[pos] == ':')) ++pos;
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    if (!readPart(line, pos, false, value)) return std::unexpected(malformed);
    table.set(std::move(key), std::move(value));
  }
  return table;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // `unsigned char` keeps 0xE9 from turning negative; it becomes the two bytes C3 A9.
  for (unsigned char b : bytes) appendUtf8(out, b);
  return out;
}

}  // namespace pelorand::util
