// A fetched secret text. It hands the text to whoever asks and never shows it: its text form
// is always "****" and every secret hashes alike, so neither logs nor hash tables leak it.
#pragma once

#include <cstdint>
#include <string>

namespace brondel::config {

class Secret {
 public:
  explicit Secret(std::string value0) : value0_(std::move(value0)) {}

  const std::string& value0() const noexcept { return value0_; }

  friend bool operator==(const Secret&, const Secret&) = default;
  std::int32_t hashCode() const noexcept { return 0; }
  std::string toString() const { return "****"; }

 private:
  std::string value0_;
};

}  // namespace brondel::config

template <>
struct std::hash<brondel::config::Secret> {
  std::size_t operator()(const brondel::config::Secret&) const noexcept { return 0; }
};
