// Password: a secret text whose text form and hash never depend on the secret.
#pragma once

#include "pelorand/util/record/record.h"

#include <cstdint>
#include <string>

namespace pelorand::credentials {

class Password : public util::record::Derive<Password> {
 public:
  explicit Password(std::string value) : value_(std::move(value)) {}

  const std::string& value() const noexcept { return value_; }

 private:
  friend util::record::Access;
  // Equal by the secret; hashed and shown as "****" only.
  static constexpr auto recordShape() {
    return util::record::shape("Password", util::record::field("value", &Password::value_))
        .withHash([](const Password&) { return util::hashing::ofString("****"); })
        .withText([](const Password&) { return std::string("****"); });
  }
  std::string value_;
};

}  // namespace pelorand::credentials

PELORAND_RECORD_STD_HASH(pelorand::credentials::Password)
