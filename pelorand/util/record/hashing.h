// Hash helpers shared by records: the 31-polynomial text hash, the 17/37
// record combination in wrapping 32-bit arithmetic, and order-independent hashes of sets
// and maps. Records expose a 32-bit `hashCode`; `spread` turns one into a well-mixed
// std::size_t for hash tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelorand::util::hashing {

// The usual 31-based polynomial over the bytes of the text.
constexpr std::int32_t ofString(std::string_view text) noexcept {
  std::uint32_t h = 0;
  for (unsigned char c : text) h = 31u * h + c;
  return static_cast<std::int32_t>(h);
}

constexpr std::int32_t ofBool(bool b) noexcept { return b ? 1231 : 1237; }

// h = 17; for the record's name and then each field: h = 37 * (h + hash of the item).
class Record {
 public:
  explicit constexpr Record(std::string_view name) noexcept { add(ofString(name)); }
  constexpr Record& add(std::int32_t item) noexcept {
    h_ = 37u * (h_ + static_cast<std::uint32_t>(item));
    return *this;
  }
  constexpr Record& addBool(bool b) noexcept { return add(ofBool(b)); }
  constexpr Record& addString(std::string_view s) noexcept { return add(ofString(s)); }
  constexpr std::int32_t result() const noexcept { return static_cast<std::int32_t>(h_); }

 private:
  std::uint32_t h_ = 17;
};

// The chain of the Gradle variant records: h = 17 + hash of the name; h = 37 * h + hash of
// each field; 37 * h at the end.
class Product {
 public:
  explicit constexpr Product(std::string_view name) noexcept
      : h_(17u + static_cast<std::uint32_t>(ofString(name))) {}
  constexpr Product& add(std::int32_t item) noexcept {
    h_ = 37u * h_ + static_cast<std::uint32_t>(item);
    return *this;
  }
  constexpr std::int32_t result() const noexcept { return static_cast<std::int32_t>(37u * h_); }

 private:
  std::uint32_t h_;
};

// Ordered sequences: h = 31 * h + element, starting at 1.
class Ordered {
 public:
  constexpr Ordered& add(std::int32_t item) noexcept {
    h_ = 31u * h_ + static_cast<std::uint32_t>(item);
    return *this;
  }
  constexpr std::int32_t result() const noexcept { return static_cast<std::int32_t>(h_); }

 private:
  std::uint32_t h_ = 1;
};

// Sets and maps: the sum of the element hashes, so that entry order does not matter.
class Unordered {
 public:
  constexpr Unordered& add(std::int32_t item) noexcept {
    h_ += static_cast<std::uint32_t>(item);
    return *this;
  }
  constexpr std::int32_t result() const noexcept { return static_cast<std::int32_t>(h_); }

 private:
  std::uint32_t h_ = 0;
};

// One map entry, for `Unordered`.
constexpr std::int32_t entry(std::int32_t key, std::int32_t value) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(key) ^
                                   (static_cast<std::uint32_t>(value) * 0x9E3779B1u));
}

constexpr std::size_t spread(std::int32_t h) noexcept {
  std::uint64_t x = static_cast<std::uint32_t>(h);
  x *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(x ^ (x >> 29));
}

}  // namespace pelorand::util::hashing
