// A fetched secret text. It hands the text to whoever asks and never shows it: its text form
// is always "****" and every secret hashes alike, so neither logs nor hash tables leak it.
#pragma once

#include <cstdint>
#include <string>

#include "pelorand/util/record/record.h"

namespace brondel::config {

class Secret : public pelorand::util::record::Derive<Secret> {
 public:
  explicit Secret(std::string value0) : value0_(std::move(value0)) {}

  const std::string& value0() const noexcept { return value0_; }

 private:
  friend pelorand::util::record::Access;
  // Equal by the text; hashed as 0 and shown as "****" only.
  static constexpr auto recordShape() {
    return pelorand::util::record::shape("Secret", pelorand::util::record::field("value0", &Secret::value0_))
        .withHash([](const Secret&) { return std::int32_t{0}; })
        .withText([](const Secret&) { return std::string("****"); });
  }
  std::string value0_;
};

}  // namespace brondel::config

template <>
struct std::hash<brondel::config::Secret> {
  std::size_t operator()(const brondel::config::Secret&) const noexcept { return 0; }
};
