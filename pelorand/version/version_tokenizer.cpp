/*
 * Turns a version text into items in a single pass from left to right, letting the first character
 * of each run decide what kind of item it becomes. tokenizeText picks the working form, bytes for
 * ASCII and UTF-16 units otherwise, and tokenize hands each item to a callback. apply() and
 * items() therefore share one grammar and differ only in what they collect. The two parsing
 * lambdas share one position, and each round of the loop must move it forward or the loop would
 * not end.
 */
#include "pelorand/version/version_tokenizer.h"

#include <optional>

#include "pelorand/util/text/ascii.h"
#include "pelorand/version/rich_char.h"
#include "pelorand/version/utf16.h"

namespace pelorand::version {
namespace {

using compatibility::RichChar;
using Separator = VersionTokenizer::Separator;

enum class Class { Digit, Letter, Separator, Other };

// These must be the same four characters that parseSeparator consumes. With an extra one here,
// parseItem would stop at it without consuming it, parseSeparator would return None, and the loop
// would never advance.
bool isSeparatorChar(char16_t u) { return u == '.' || u == '-' || u == '_' || u == '+'; }

// ASCII is settled without a RichChar lookup. Surrogates count as Other, so both halves of a
// character outside the BMP stay in one run.
Class classify(char16_t u) {
  if (u < 0x80) {
    if (u >= '0' && u <= '9') return Class::Digit;
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) return Class::Letter;
    return isSeparatorChar(u) ? Class::Separator : Class::Other;
  }
  if (RichChar::digit(u)) return Class::Digit;
  if (RichChar::letter(u)) return Class::Letter;
  return Class::Other;
}

// The overloads let tokenize be written once for both unit types; either way the word comes back
// as a std::string.
std::string lowerRun(std::string_view run) { return util::ascii::toLower(run); }
std::string lowerRun(std::u16string_view run) { return detail::lowerCase(run); }

// Build metadata keeps its letter case, unlike words.
std::string verbatim(std::string_view rest) { return std::string(rest); }
std::string verbatim(std::u16string_view rest) { return detail::toUtf8(rest); }

// One pass over the text, as bytes when it is ASCII and as UTF-16 units otherwise; `emit`
// receives the first item with no separator, then every (separator, item) pair.
template <class Unit, class Emit>
void tokenize(std::basic_string_view<Unit> s, Emit&& emit) {
  std::size_t pos = 0;
  // The char version only sees ASCII, so the cast cannot widen a negative char into a wrong unit.
  auto unit = [&](std::size_t i) { return static_cast<char16_t>(s[i]); };

  auto parseItem = [&](std::optional<Separator> previous) -> VersionItem {
    // The text ends where an item is due, as in "" or "1-", and the empty part counts as zero.
    if (pos == s.size()) return VersionItem::zero();
    char16_t first = unit(pos);
    std::size_t start = pos;
    switch (classify(first)) {
      case Class::Digit: {
        while (pos < s.size() && classify(unit(pos)) == Class::Digit) ++pos;
        std::size_t len = pos - start;
        // Nine digits reach at most 999999999, which fits in 32 bits; ten may not. The length
        // includes leading zeros, so "0000000001" becomes a BigNumber too.
        if (len >= 10) {
          std::string digits(len, '0');
          for (std::size_t i = 0; i < len; ++i) {
            // Digits of other scripts are rewritten as ASCII, since bigNumber accepts nothing
            // else.
            digits[i] = static_cast<char>('0' + RichChar::digitValue(unit(start + i)));
          }
          return VersionItem::bigNumber(digits);
        }
        std::int32_t value = 0;
        for (std::size_t i = start; i < pos; ++i) value = value * 10 + RichChar::digitValue(unit(i));
        return VersionItem::number(value);
      }
      case Class::Letter: {
        while (pos < s.size() && classify(unit(pos)) == Class::Letter) ++pos;
        std::string word = lowerRun(s.substr(start, pos - start));
        if (word == "min") return VersionItem::min();
        if (word == "max") return VersionItem::max();
        // Only a dot makes x a wildcard: "1.x" gives Max, "1-x" the tag x. min and max need no
        // particular separator.
        if (word == "x" && previous == Separator::Dot) return VersionItem::max();
        return VersionItem::tag(std::move(word));
      }
      case Class::Separator:
        // Not consumed: the rest loop reads it as the next separator.
        if (previous == Separator::Dot && first == '+') return VersionItem::max();
        // In "1..2" this is the empty part between the dots. The second dot is left for the loop.
        return VersionItem::zero();
      case Class::Other: {
        while (pos < s.size() && classify(unit(pos)) == Class::Other) ++pos;
        std::string word = lowerRun(s.substr(start, pos - start));
        // The whole run has to be a single star; "1.**" stays a tag.
        if (word == "*" && previous == Separator::Dot) return VersionItem::max();
        return VersionItem::tag(std::move(word));
      }
    }
    return VersionItem::zero();
  };

  auto parseSeparator = [&]() -> Separator {
    switch (unit(pos)) {
      case '.': ++pos; return Separator::Dot;
      case '-': ++pos; return Separator::Hyphen;
      case '_': ++pos; return Separator::Underscore;
      case '+': ++pos; return Separator::Plus;
      // Nothing is consumed: the next item follows directly, as a follows 0 in "1.0a1".
      default: return Separator::None;
    }
  };

  // Runs even for an empty text, which is why items() is never empty and apply() can rely on
  // having a first item.
  emit(std::nullopt, parseItem(std::nullopt));
  while (pos < s.size()) {
    Separator sep = parseSeparator();
    if (sep == Separator::Plus) {
      // Further separators and plus signs stay inside the metadata: "1.0+B+x.Y" yields B+x.Y.
      emit(sep, VersionItem::buildMetadata(verbatim(s.substr(pos))));
      return;
    }
    emit(sep, parseItem(sep));
  }
}

template <class Emit>
void tokenizeText(std::string_view text, Emit&& emit) {
  if (detail::isAscii(text)) {
    tokenize<char>(text, emit);
  } else {
    std::u16string units = detail::toUtf16(text);
    // The view points into units, which has to stay alive for the whole pass.
    tokenize<char16_t>(std::u16string_view(units), emit);
  }
}

}  // namespace

VersionTokenizer::Result VersionTokenizer::apply(std::string_view text) {
  std::optional<VersionItem> first;
  std::vector<std::pair<Separator, VersionItem>> rest;
  tokenizeText(text, [&](std::optional<Separator> sep, VersionItem item) {
    if (sep) {
      rest.emplace_back(*sep, std::move(item));
    } else {
      first.emplace(std::move(item));
    }
  });
  // Dereferencing is valid because tokenize emits exactly one item without a separator, and emits
  // it first.
  return Result{std::move(*first), std::move(rest)};
}

std::vector<VersionItem> VersionTokenizer::items(std::string_view text) {
  std::vector<VersionItem> items;
  items.reserve(8);  // enough for nearly every real version: one allocation
  tokenizeText(text, [&](std::optional<Separator>, VersionItem item) {
    items.push_back(std::move(item));
  });
  return items;
}

std::string_view VersionTokenizer::toString(Separator separator) {
  switch (separator) {
    case Separator::Dot: return "Dot";
    case Separator::Hyphen: return "Hyphen";
    case Separator::Underscore: return "Underscore";
    case Separator::Plus: return "Plus";
    case Separator::None: return "None";
  }
  return "None";
}

}  // namespace pelorand::version
