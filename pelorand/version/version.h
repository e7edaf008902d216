// `Version`: one version of a module, kept as the exact text it was written with, plus
// the comparison items of that text, computed on first use and kept. Equality and hash
// go by the text; the ordering goes by the items, so "1" and "1.0" are unequal values
// that order the same.
#pragma once

#include <compare>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/record.h"
#include "pelorand/version/version_item.h"
#include "pelorand/version/version_tokenizer.h"

namespace pelorand::version {

class Version {
 public:
  using Item = VersionItem;
  using Tokenizer = VersionTokenizer;

  // The empty version (text "").
  Version();
  // Any text, the empty text included; never fails, never trims.
  explicit Version(std::string repr);
  explicit Version(std::string_view repr) : Version(std::string(repr)) {}
  explicit Version(const char* repr) : Version(std::string(repr)) {}

  const std::string& repr() const { return rep_->repr; }

  // The comparison items of `repr`; tokenized on the first call and kept.
  std::span<const Item> items() const;
  // The items of a text (the tokenizer's items, separators dropped).
  static std::vector<Item> items(std::string_view text);

  // Negative, zero or positive as this version is older than, as old as or newer than
  // the other. Allocates nothing once both versions have their items.
  int compare(const Version& other) const;
  int compareTo(const Version& other) const { return compare(other); }
  // Ordering of two item lists: build metadata ignored, leading number runs padded with
  // zeros to equal length, and a leftover tail measured against absent items.
  static int listCompare(std::span<const Item> x, std::span<const Item> y);

  // Every item is empty: "", "0", "0.0.0", "0-ga", "0+x".
  bool isEmpty() const;

  // Hash of `repr`, computed once per record.
  std::size_t hashCode() const;

  // "Version(" + repr + ")".
  std::string toString() const;

  // Exact text equality.
  friend bool operator==(const Version& a, const Version& b);

  // One field, the text.
  static constexpr int productArity() noexcept { return 1; }
  std::string productPrefix() const;
  util::record::Element productElement(int i) const;
  // The version order: equivalent is not equal ("1" and "1.0").
  friend std::weak_ordering operator<=>(const Version& a, const Version& b) {
    int c = a.compare(b);
    return c < 0 ? std::weak_ordering::less
                 : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
  }

 private:
  struct ItemList;
  // The items live in one block with their list, freed by its own function.
  struct ItemListFree {
    void operator()(const ItemList* list) const;
  };
  using ItemListPtr = std::unique_ptr<const ItemList, ItemListFree>;
  // One record: shared by every copy of the handle, so its caches are filled once.
  struct Rep {
    explicit Rep(std::string text) : repr(std::move(text)) {}
    Rep(const Rep&) = delete;
    Rep& operator=(const Rep&) = delete;

    std::string repr;
    // Tokenized on first use.
    util::Lazy<ItemListPtr> items;
    util::Lazy<std::size_t> hash;

    // Equality by the text; the hash is the text's std::hash, computed once.
    static constexpr auto recordShape() {
      return util::record::shape("Version", PELORAND_FIELD(repr)).withHash([](const Rep& r) {
        return std::hash<std::string>()(r.repr);
      });
    }
  };

  const ItemList& itemList() const;

  std::shared_ptr<const Rep> rep_;
};

// A version inside another record's hash: the 31-polynomial of its text.
inline std::int32_t fieldHash(const Version& v) { return util::hashing::ofString(v.repr()); }

inline bool operator==(const Version& a, const Version& b) {
  return a.rep_ == b.rep_ || util::record::fieldsEqual(Version::Rep::recordShape(), *a.rep_, *b.rep_);
}

}  // namespace pelorand::version

template <>
struct std::hash<pelorand::version::Version> {
  std::size_t operator()(const pelorand::version::Version& v) const noexcept {
    return v.hashCode();
  }
};
