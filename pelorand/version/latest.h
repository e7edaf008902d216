// `Latest`: the three `latest.*` selectors ("latest.stable", "latest.release",
// "latest.integration"), ranked Stable < Release < Integration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pelorand/util/record/record.h"

namespace pelorand::version {

class Latest {
 public:
  static const Latest Stable;
  static const Latest Release;
  static const Latest Integration;

  // The kind whose text form is exactly `text` (case-sensitive, untrimmed), or none.
  [[nodiscard]] static std::optional<Latest> apply(std::string_view text);

  // Rank used when constraints merge: 0, 1, 2.
  constexpr std::int32_t order() const { return static_cast<std::int32_t>(kind_); }
  // The word after "latest.": "stable", "release", "integration".
  std::string_view name() const;
  // "latest." + name.
  std::string asString() const;
  // Display name: "Stable", "Release", "Integration".
  std::string toString() const;

  // -1, 0 or 1 by rank.
  constexpr int compare(const Latest& other) const {
    return order() < other.order() ? -1 : order() > other.order() ? 1 : 0;
  }
  constexpr int compareTo(const Latest& other) const { return compare(other); }

  friend constexpr bool operator==(const Latest& a, const Latest& b) { return a.kind_ == b.kind_; }
  friend constexpr auto operator<=>(const Latest& a, const Latest& b) { return a.kind_ <=> b.kind_; }

  std::size_t hash() const;

 private:
  friend util::record::Access;
  // A case without fields: equality by kind; text, view prefix and hash by the display name.
  static constexpr auto recordShape() {
    return util::record::shape("Latest")
        .withEquality([](const Latest& a, const Latest& b) { return a.kind_ == b.kind_; })
        .withHash([](const Latest& l) { return std::hash<std::string>()(l.toString()); })
        .withText([](const Latest& l) { return l.toString(); })
        .withPrefix([](const Latest& l) { return l.toString(); });
  }

 public:
  PELORAND_RECORD_VIEW(Latest)

 private:
  enum class Kind : std::uint8_t { Stable = 0, Release = 1, Integration = 2 };
  constexpr explicit Latest(Kind kind) : kind_(kind) {}
  Kind kind_;
};

// A latest kind inside another record's hash: its own hash, cut to 32 bits.
inline std::int32_t fieldHash(const Latest& l) { return static_cast<std::int32_t>(l.hash()); }

inline constexpr Latest Latest::Stable{Latest::Kind::Stable};
inline constexpr Latest Latest::Release{Latest::Kind::Release};
inline constexpr Latest Latest::Integration{Latest::Kind::Integration};

}  // namespace pelorand::version

template <>
struct std::hash<pelorand::version::Latest> {
  std::size_t operator()(const pelorand::version::Latest& l) const noexcept { return l.hash(); }
};
