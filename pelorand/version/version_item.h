// The comparison items a version text splits into: numbers of any length, lower-cased
// words (tags) with their qualifier level, build metadata, and the smallest and largest
// item. Items are small immutable values; their ordering is `compare`.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelorand::version {

class VersionItem {
 public:
  enum class Kind : std::uint8_t { Number, BigNumber, Tag, BuildMetadata, Min, Max };

  // Level of every word missing from the qualifier table.
  static constexpr int otherLevel = -5;

  // A number of at most nine digits (never negative when it comes from a text).
  static VersionItem number(std::int32_t value);
  // A number of any length, given as ASCII decimal digits; leading zeros are dropped.
  // Throws std::invalid_argument for an empty text or a non-digit.
  static VersionItem bigNumber(std::string_view digits);
  // A word, stored as given (the tokenizer passes it lower-cased).
  static VersionItem tag(std::string value);
  // The text after a '+', kept verbatim; ignored by the ordering.
  static VersionItem buildMetadata(std::string value);
  static VersionItem min();
  static VersionItem max();
  // The Number 0 that stands for an empty part and pads leading number runs.
  static const VersionItem& zero();

  Kind kind() const { return kind_; }
  bool isNumeric() const { return kind_ == Kind::Number || kind_ == Kind::BigNumber; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isBigNumber() const { return kind_ == Kind::BigNumber; }
  bool isTag() const { return kind_ == Kind::Tag; }
  bool isBuildMetadata() const { return kind_ == Kind::BuildMetadata; }
  bool isMin() const { return kind_ == Kind::Min; }
  bool isMax() const { return kind_ == Kind::Max; }

  // Value of a Number; 0 for the other kinds.
  std::int32_t numberValue() const { return number_; }
  // Value of a Tag or BuildMetadata; the decimal digits (no leading zeros) of a
  // BigNumber or Number; empty for Min and Max.
  std::string value() const;
  // The stored text of a Tag, BuildMetadata or BigNumber (digits); empty otherwise.
  std::string_view text() const { return text_; }

  // Rank of the kind: Min -8, Tag -1, numbers 0, BuildMetadata 1, Max 8.
  int order() const;
  // The item measured against an absent item: -1, 0 or 1.
  int compareToEmpty() const;
  bool isEmpty() const { return compareToEmpty() == 0; }

  // Qualifier level of a Tag (0 for the other kinds).
  int level() const { return level_; }
  // A Tag whose level is below 0; false for every other kind.
  bool isPreRelease() const { return kind_ == Kind::Tag && level_ < 0; }

  // Ordering of two items: negative, zero or positive; only the sign counts.
  int compare(const VersionItem& other) const;
  int compareTo(const VersionItem& other) const { return compare(other); }
  // Ordering of two tags (both must be tags).
  int compareTag(const VersionItem& other) const;

  // Same kind and equal value.
  friend bool operator==(const VersionItem& a, const VersionItem& b);

  // "Number(1)", "BigNumber(1000000000)", "Tag(rc)", "BuildMetadata(b.1)", "Min", "Max".
  std::string toString() const;

  std::size_t hash() const;

 private:
  VersionItem(Kind kind, std::int32_t number, std::string text, std::int8_t level, bool ascii)
      : kind_(kind), level_(level), ascii_(ascii), number_(number), text_(std::move(text)) {}

  Kind kind_;
  std::int8_t level_;  // fixed when a tag is built: the item is immutable from then on
  bool ascii_;         // text_ is pure ASCII, so tags compare byte-wise
  std::int32_t number_;
  std::string text_;
};

}  // namespace pelorand::version

template <>
struct std::hash<pelorand::version::VersionItem> {
  std::size_t operator()(const pelorand::version::VersionItem& item) const noexcept {
    return item.hash();
  }
};
