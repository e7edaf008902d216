// CachePolicy: how the cache may satisfy a request for one artifact, from the cached file
// only up to always downloading. Twelve shared values in two halves: eight that accept
// changing artifacts and their four twins that refuse them. Equality is identity of the
// value; the hash is that of the bare name, so twins hash alike.
//
//   CachePolicy p = CachePolicy::NoChanging::FetchMissing;
//   p.acceptChanging() == CachePolicy::FetchMissing;  // true
#pragma once

#include <any>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pelorand/util/record/hashing.h"

namespace pelorand::cache {

// A one-byte value wrapping an Id. The constructor is private, so callers cannot build a policy
// from a number and work with copies of the shared constants; a copy equals its source because
// comparison looks at the id alone.
class CachePolicy {
 public:
  // The order matters: isMixed() takes the first eight as the accepting half, and bareName() uses
  // the number as a table index. A new accepting id has to go before NoChangingLocalOnly, with the
  // bound of 8 and the name table changed along with it.
  enum class Id : std::uint8_t {
    LocalOnly,
    LocalOnlyIfValid,
    LocalUpdateChanging,
    LocalUpdate,
    UpdateChanging,
    Update,
    FetchMissing,
    ForceDownload,
    NoChangingLocalOnly,
    NoChangingLocalUpdate,
    NoChangingFetchMissing,
    NoChangingForceDownload,
  };

  // Only declared here, since the class is still incomplete at this point; the constexpr
  // definitions follow below it.
  static const CachePolicy LocalOnly;
  static const CachePolicy LocalOnlyIfValid;
  static const CachePolicy LocalUpdateChanging;
  static const CachePolicy LocalUpdate;
  static const CachePolicy UpdateChanging;
  static const CachePolicy Update;
  static const CachePolicy FetchMissing;
  static const CachePolicy ForceDownload;
  struct NoChanging;

  constexpr Id id() const noexcept { return id_; }

  // The half that accepts changing artifacts (the eight Mixed values).
  constexpr bool isMixed() const noexcept { return static_cast<int>(id_) < 8; }
  constexpr bool acceptsChangingArtifacts() const noexcept { return isMixed(); }
  constexpr CachePolicy acceptChanging() const noexcept;
  constexpr CachePolicy rejectChanging() const noexcept;

  // The name without "NoChanging.".
  constexpr std::string_view bareName() const noexcept {
    // One entry per Id, in the same order. The last four repeat the names of their accepting
    // twins: NoChangingLocalUpdate is number 9 and yields "LocalUpdate".
    constexpr std::string_view names[] = {"LocalOnly",    "LocalOnlyIfValid", "LocalUpdateChanging", "LocalUpdate",
                                          "UpdateChanging", "Update",         "FetchMissing",        "ForceDownload",
                                          "LocalOnly",    "LocalUpdate",      "FetchMissing",        "ForceDownload"};
    return names[static_cast<int>(id_)];
  }
  std::string toString() const {
    // The prefix is what tells twins apart in text: "FetchMissing" against
    // "NoChanging.FetchMissing".
    std::string out = isMixed() ? "" : "NoChanging.";
    out += bareName();
    return out;
  }
  constexpr std::int32_t hashCode() const noexcept { return util::hashing::ofString(bareName()); }

  constexpr int productArity() const noexcept { return 0; }
  // There are no elements, so any index throws, with the index as the text: productElement(0)
  // throws "0".
  [[noreturn]] std::any productElement(int i) const { throw std::out_of_range(std::to_string(i)); }
  // Gives the same prefix for twins; use toString() where the two halves must be told apart.
  std::string productPrefix() const { return std::string(bareName()); }

  friend constexpr bool operator==(CachePolicy a, CachePolicy b) noexcept { return a.id_ == b.id_; }

 private:
  friend struct NoChanging;
  explicit constexpr CachePolicy(Id id) noexcept : id_(id) {}
  Id id_;
};

struct CachePolicy::NoChanging {
  static const CachePolicy LocalOnly;
  static const CachePolicy LocalUpdate;
  static const CachePolicy FetchMissing;
  static const CachePolicy ForceDownload;
};

// Being inline, each constant is one object across all sources that include this header, and being
// constexpr it can be used in constant expressions.
inline constexpr CachePolicy CachePolicy::LocalOnly{Id::LocalOnly};
inline constexpr CachePolicy CachePolicy::LocalOnlyIfValid{Id::LocalOnlyIfValid};
inline constexpr CachePolicy CachePolicy::LocalUpdateChanging{Id::LocalUpdateChanging};
inline constexpr CachePolicy CachePolicy::LocalUpdate{Id::LocalUpdate};
inline constexpr CachePolicy CachePolicy::UpdateChanging{Id::UpdateChanging};
inline constexpr CachePolicy CachePolicy::Update{Id::Update};
inline constexpr CachePolicy CachePolicy::FetchMissing{Id::FetchMissing};
inline constexpr CachePolicy CachePolicy::ForceDownload{Id::ForceDownload};
inline constexpr CachePolicy CachePolicy::NoChanging::LocalOnly{Id::NoChangingLocalOnly};
inline constexpr CachePolicy CachePolicy::NoChanging::LocalUpdate{Id::NoChangingLocalUpdate};
inline constexpr CachePolicy CachePolicy::NoChanging::FetchMissing{Id::NoChangingFetchMissing};
inline constexpr CachePolicy CachePolicy::NoChanging::ForceDownload{Id::NoChangingForceDownload};

// Maps the four refusing values to their accepting namesakes; the other eight accept already and
// come back unchanged.
constexpr CachePolicy CachePolicy::acceptChanging() const noexcept {
  switch (id_) {
    case Id::NoChangingLocalOnly: return LocalOnly;
    case Id::NoChangingLocalUpdate: return LocalUpdate;
    case Id::NoChangingFetchMissing: return FetchMissing;
    case Id::NoChangingForceDownload: return ForceDownload;
    default: return *this;
  }
}

// Eight accepting values fold into four, so the original cannot be recovered: UpdateChanging
// becomes NoChanging::FetchMissing, which acceptChanging() turns into FetchMissing. Refusing
// values fall to the default and stay as they are, so a second call changes nothing.
constexpr CachePolicy CachePolicy::rejectChanging() const noexcept {
  switch (id_) {
    case Id::LocalOnly:
    case Id::LocalOnlyIfValid:
    case Id::LocalUpdateChanging: return NoChanging::LocalOnly;
    case Id::LocalUpdate: return NoChanging::LocalUpdate;
    case Id::UpdateChanging:
    case Id::Update:
    case Id::FetchMissing: return NoChanging::FetchMissing;
    case Id::ForceDownload: return NoChanging::ForceDownload;
    default: return *this;
  }
}

}  // namespace pelorand::cache

// Allows policies as keys of unordered containers. Equal policies hash alike, as those containers
// require; twins collide, and operator== then keeps them as separate keys.
template <>
struct std::hash<pelorand::cache::CachePolicy> {
  std::size_t operator()(pelorand::cache::CachePolicy p) const noexcept {
    return pelorand::util::hashing::spread(p.hashCode());
  }
};
