/*
 * Builds the items of a version and orders them. The factories classify or normalise a text once,
 * and comparison reads the stored result. `compare` chooses by the pair of kinds: numbers by
 * value, two tags through `compareTag`, and mixed kinds first by how each stands to an absent
 * item, then by the rank of the kind. Equality is stricter than the ordering: the tags "ga" and
 * "final" compare as 0 but are not equal, and neither are Number(1) and BigNumber(1).
 */
#include "pelorand/version/version_item.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/version/utf16.h"

namespace pelorand::version {
namespace {

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

template <class T>
int cmp(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// Matches exact lower-case text, so "RC" falls through to `otherLevel`. Only dev (-6) lies below
// `otherLevel` (-5): dev sorts before unknown words, and those before alpha.
std::int8_t levelOf(std::string_view value) {
  if (value == "dev") return -6;
  if (value == "a" || value == "alpha") return -4;
  if (value == "b" || value == "beta") return -3;
  if (value == "cr" || value == "rc") return -2;
  if (value == "snapshot") return -1;
  if (value.empty() || value == "ga" || value == "final") return 0;
  if (value == "sp" || value == "bin") return 1;
  return VersionItem::otherLevel;
}

// Decimal digits without leading zeros, length first, so numbers of any size compare
// without big integers.
int compareDigits(std::string_view a, std::string_view b) {
  // Without leading zeros the longer text is the larger number: "1000" beats "999" on length
  // alone, though '1' < '9'.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return sign(c);
}

// Case folding of one code unit as the word comparison does it: upper case, then lower.
char16_t fold(char16_t unit) {
  if (unit < 0x80) return unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit;
  // Going through upper case joins letters that share one: U+017F becomes 'S' and then 's', so it
  // equals a plain s.
  return static_cast<char16_t>(u_tolower(u_toupper(unit)));
}

}  // namespace

VersionItem VersionItem::number(std::int32_t value) {
  return VersionItem(Kind::Number, value, std::string(), 0, true);
}

VersionItem VersionItem::bigNumber(std::string_view digits) {
  if (digits.empty()) throw std::invalid_argument("big number without digits");
  for (char c : digits) {
    if (c < '0' || c > '9') throw std::invalid_argument("big number with a non-digit");
  }
  // "007" becomes "7". All zeros give npos and are stored as "0", the text `compareToEmpty` tests
  // for.
  std::size_t first = digits.find_first_not_of('0');
  std::string normal = first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
  return VersionItem(Kind::BigNumber, 0, std::move(normal), 0, true);
}

VersionItem VersionItem::tag(std::string value) {
  // Level and ASCII flag are read first because `value` is moved into the item below.
  std::int8_t level = levelOf(value);
  bool ascii = detail::isAscii(value);
  return VersionItem(Kind::Tag, 0, std::move(value), level, ascii);
}

VersionItem VersionItem::buildMetadata(std::string value) {
  bool ascii = detail::isAscii(value);
  return VersionItem(Kind::BuildMetadata, 0, std::move(value), 0, ascii);
}

VersionItem VersionItem::min() { return VersionItem(Kind::Min, 0, std::string(), 0, true); }
VersionItem VersionItem::max() { return VersionItem(Kind::Max, 0, std::string(), 0, true); }

const VersionItem& VersionItem::zero() {
  // In static storage, not on the heap, so the first comparison that pads a number run
  // allocates nothing.
  static const os::NeverDestroyed<VersionItem> item(number(0));
  return *item;
}

std::string VersionItem::value() const {
  if (kind_ == Kind::Number) return std::to_string(number_);
  return text_;
}

int VersionItem::order() const {
  switch (kind_) {
    case Kind::Min: return -8;
    case Kind::Tag: return -1;
    case Kind::Number:
    case Kind::BigNumber: return 0;
    case Kind::BuildMetadata: return 1;
    case Kind::Max: return 8;
  }
  return 0;
}

int VersionItem::compareToEmpty() const {
  switch (kind_) {
    case Kind::Min: return -1;
    case Kind::Tag: return sign(level_);
    case Kind::Number: return number_ == 0 ? 0 : 1;
    case Kind::BigNumber: return text_ == "0" ? 0 : 1;
    case Kind::BuildMetadata: return 0;
    case Kind::Max: return 1;
  }
  return 0;
}

int VersionItem::compare(const VersionItem& other) const {
  if (kind_ == Kind::Number && other.kind_ == Kind::Number) return cmp(number_, other.number_);
  if (kind_ == Kind::BigNumber && other.kind_ == Kind::BigNumber) {
    return compareDigits(text_, other.text_);
  }
  if (isNumeric() && other.isNumeric()) {
    // A number has at most ten digits (a negative value cannot come from a text).
    char buf[16];
    // One side is a Number and the other a BigNumber here. The result is worked out for `num`
    // against `big` and negated when this item is the big one: 5 against 1000000000 gives -1, the
    // reverse 1.
    const VersionItem& num = isNumber() ? *this : other;
    const VersionItem& big = isNumber() ? other : *this;
    // `compareDigits` would count a minus sign as a digit, so a negative number is settled first.
    if (num.number_ < 0) return isNumber() ? -1 : 1;
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, num.number_);
    (void)ec;
    int c = compareDigits(std::string_view(buf, static_cast<std::size_t>(end - buf)), big.text_);
    return isNumber() ? c : -c;
  }
  if (kind_ == Kind::Tag && other.kind_ == Kind::Tag) return compareTag(other);
  int r1 = compareToEmpty();
  int r2 = other.compareToEmpty();
  // Tag rc against Number 0 is -1 to 0 and ends here. Tag sp against Number 3 ties at 1, and
  // `order` then puts the tag first (-1 < 0).
  if (r1 != r2) return cmp(r1, r2);
  return cmp(order(), other.order());
}

int VersionItem::compareTag(const VersionItem& other) const {
  if (level_ != other.level_) return cmp<int>(level_, other.level_);
  // Words of the qualifier table are equal when their levels are, whatever the spelling: "rc" and
  // "cr" give 0. Only unlisted words go on to their letters.
  if (level_ != otherLevel) return 0;
  if (ascii_ && other.ascii_) {
    std::size_t n = std::min(text_.size(), other.text_.size());
    for (std::size_t i = 0; i < n; ++i) {
      char16_t fa = fold(static_cast<unsigned char>(text_[i]));
      char16_t fb = fold(static_cast<unsigned char>(other.text_[i]));
      if (fa != fb) return fa < fb ? -1 : 1;
    }
    return cmp(text_.size(), other.text_.size());
  }
  detail::Utf16Reader a(text_);
  detail::Utf16Reader b(other.text_);
  while (true) {
    char16_t ua = 0;
    char16_t ub = 0;
    bool hasA = a.next(ua);
    bool hasB = b.next(ub);
    if (!hasA || !hasB) return hasA ? 1 : hasB ? -1 : 0;
    if (ua == ub) continue;
    char16_t fa = fold(ua);
    char16_t fb = fold(ub);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
}

bool operator==(const VersionItem& a, const VersionItem& b) {
  if (a.kind_ != b.kind_) return false;
  return a.number_ == b.number_ && a.text_ == b.text_;
}

std::string VersionItem::toString() const {
  switch (kind_) {
    case Kind::Number: return "Number(" + std::to_string(number_) + ")";
    case Kind::BigNumber: return "BigNumber(" + text_ + ")";
    case Kind::Tag: return "Tag(" + text_ + ")";
    case Kind::BuildMetadata: return "BuildMetadata(" + text_ + ")";
    case Kind::Min: return "Min";
    case Kind::Max: return "Max";
  }
  return "";
}

std::size_t VersionItem::hash() const {
  std::size_t h = std::hash<std::string>()(text_);
  // The kind sits above the low 32 bits; the cast to uint32_t keeps the sign extension of a
  // negative number out of it. `operator==` reads the same three fields, so equal items hash
  // alike.
  h ^= std::hash<std::int64_t>()((std::int64_t(kind_) << 32) ^ std::uint32_t(number_)) +
       0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

}  // namespace pelorand::version
