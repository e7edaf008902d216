/*
 * Rewrites named references in a text by scanning it once from left to right. `substituteEntities`
 * hands the text to `substituteEntitiesIfNeeded`, which asks `entityIdx` for one reference after
 * another, looks each up in `Entities::map()` and copies the stretches between them unchanged. The
 * map is filled from the constant array, which stays the single source of the pairs. The scan
 * knows nothing of XML structure, so references in comments, CDATA sections and attribute values
 * are rewritten as well.
 */
#include "pelorand/util/xml/entities.h"

#include <array>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::util {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Keys keep their '&' and ';', so a slice cut out of the text can be looked up as it stands. The
// views point at string literals, which live as long as the process, so the map can share them.
// Keep the size in step with the rows: missing rows would become empty pairs without a compile
// error.
constexpr std::array<Pair, 90> kEntities{{
    {"&nbsp;", "&#160;"}, {"&iexcl;", "&#161;"}, {"&cent;", "&#162;"}, {"&pound;", "&#163;"},
    {"&curren;", "&#164;"}, {"&yen;", "&#165;"}, {"&brvbar;", "&#166;"}, {"&sect;", "&#167;"},
    {"&uml;", "&#168;"}, {"&copy;", "&#169;"}, {"&ordf;", "&#170;"}, {"&laquo;", "&#171;"},
    {"&not;", "&#172;"}, {"&shy;", "&#173;"}, {"&reg;", "&#174;"}, {"&macr;", "&#175;"},
    {"&deg;", "&#176;"}, {"&plusmn;", "&#177;"}, {"&acute;", "&#180;"}, {"&micro;", "&#181;"},
    {"&para;", "&#182;"}, {"&middot;", "&#183;"}, {"&cedil;", "&#184;"}, {"&ordm;", "&#186;"},
    {"&raquo;", "&#187;"}, {"&iquest;", "&#191;"}, {"&Agrave;", "&#192;"}, {"&Aacute;", "&#193;"},
    {"&Acirc;", "&#194;"}, {"&Atilde;", "&#195;"}, {"&Auml;", "&#196;"}, {"&Aring;", "&#197;"},
    {"&AElig;", "&#198;"}, {"&Ccedil;", "&#199;"}, {"&Egrave;", "&#200;"}, {"&Eacute;", "&#201;"},
    {"&Ecirc;", "&#202;"}, {"&Euml;", "&#203;"}, {"&Igrave;", "&#204;"}, {"&Iacute;", "&#205;"},
    {"&Icirc;", "&#206;"}, {"&Iuml;", "&#207;"}, {"&ETH;", "&#208;"}, {"&Ntilde;", "&#209;"},
    {"&Ograve;", "&#210;"}, {"&Oacute;", "&#211;"}, {"&Ocirc;", "&#212;"}, {"&Otilde;", "&#213;"},
    {"&Ouml;", "&#214;"}, {"&times;", "&#215;"}, {"&Oslash;", "&#216;"}, {"&Ugrave;", "&#217;"},
    {"&Uacute;", "&#218;"}, {"&Ucirc;", "&#219;"}, {"&Uuml;", "&#220;"}, {"&Yacute;", "&#221;"},
    {"&THORN;", "&#222;"}, {"&szlig;", "&#223;"}, {"&agrave;", "&#224;"}, {"&aacute;", "&#225;"},
    {"&acirc;", "&#226;"}, {"&atilde;", "&#227;"}, {"&auml;", "&#228;"}, {"&aring;", "&#229;"},
    {"&aelig;", "&#230;"}, {"&ccedil;", "&#231;"}, {"&egrave;", "&#232;"}, {"&eacute;", "&#233;"},
    {"&ecirc;", "&#234;"}, {"&euml;", "&#235;"}, {"&igrave;", "&#236;"}, {"&iacute;", "&#237;"},
    {"&icirc;", "&#238;"}, {"&iuml;", "&#239;"}, {"&eth;", "&#240;"}, {"&ntilde;", "&#241;"},
    {"&ograve;", "&#242;"}, {"&oacute;", "&#243;"}, {"&ocirc;", "&#244;"}, {"&otilde;", "&#245;"},
    {"&ouml;", "&#246;"}, {"&divide;", "&#247;"}, {"&oslash;", "&#248;"}, {"&ugrave;", "&#249;"},
    {"&uacute;", "&#250;"}, {"&ucirc;", "&#251;"}, {"&uuml;", "&#252;"}, {"&yacute;", "&#253;"},
    {"&thorn;", "&#254;"}, {"&yuml;", "&#255;"},
}};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // U+FEFF in UTF-8

// Plain range checks do not depend on the locale and accept negative `char` values, which
// `std::isalpha` does not.
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::span<const Pair> Entities::entities() { return kEntities; }

const std::unordered_map<std::string_view, std::string_view>& Entities::map() {
  // Function-local static: built once, other first callers wait for it.
  static const os::NeverDestroyed<std::unordered_map<std::string_view, std::string_view>> table(
      kEntities.begin(), kEntities.end());
  return *table;
}

namespace compatibility {

// On "&amp&nbsp;" from 0, the letters stop at index 4 on another '&', so the search resumes there
// and returns {4, 10}.
[[nodiscard]] std::optional<EntityPosition> entityIdx(std::string_view s, std::size_t from) {
  std::size_t i = from;
  while (i < s.size()) {
    i = s.find('&', i);
    if (i == std::string_view::npos) return std::nullopt;
    const std::size_t start = i;
    ++i;
    const std::size_t lettersFrom = i;
    while (i < s.size() && isAsciiLetter(s[i])) ++i;
    // No letter followed, as in "&;". `i` is already past the '&', so the loop still advances.
    if (i == lettersFrom) continue;
    // Letters ran to the end of the text, so neither a ';' nor a further '&' can follow.
    if (i == s.size()) return std::nullopt;
    if (s[i] == ';') return EntityPosition{start, i + 1};
    // The non-letter itself may be the '&' of the next candidate.
  }
  return std::nullopt;
}

// Once a reference is found the result is a new string, even if the table lacks the name: "&amp;"
// gives an equal copy, not nullopt.
[[nodiscard]] std::optional<std::string> substituteEntitiesIfNeeded(std::string_view s) {
  // `j` is the first byte not yet copied; starting it after the mark is what drops the mark.
  std::size_t j = s.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  std::optional<EntityPosition> next = entityIdx(s, j);
  if (j == 0 && !next) return std::nullopt;

  std::string out;
  // A starting size, not a bound: "&yen;" has 5 bytes and its replacement "&#165;" has 6.
  out.reserve(s.size());
  // The table is only built once some text holds a reference.
  const auto* table = next ? &Entities::map() : nullptr;
  for (; next; next = entityIdx(s, j)) {
    out.append(s, j, next->start - j);
    const std::string_view ref = s.substr(next->start, next->end - next->start);
    const auto it = table->find(ref);
    out.append(it == table->end() ? ref : it->second);
    j = next->end;
  }
  // After a reference at the very end `j` equals the size, which `append` accepts as an empty
  // rest.
  out.append(s, j);
  return out;
}

std::string substituteEntities(std::string text) {
  // The rewrite owns its own buffer, so `text` is still intact and can be moved out when nothing
  // changed.
  std::optional<std::string> rewritten = substituteEntitiesIfNeeded(text);
  return rewritten ? std::move(*rewritten) : std::move(text);
}

}  // namespace compatibility

}  // namespace pelorand::util
