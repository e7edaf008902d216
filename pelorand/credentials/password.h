// Password: a secret text whose text form and hash never depend on the secret.
#pragma once

#include <cstdint>
#include <string>

namespace pelorand::credentials {

class Password {
 public:
  explicit Password(std::string value) : value_(std::move(value)) {}

  const std::string& value() const noexcept { return value_; }

  friend bool operator==(const Password& a, const Password& b) = default;
  // The hash of the text form, so that equal secrets and unequal ones hash alike.
  std::int32_t hashCode() const;
  std::string toString() const { return "****"; }

 private:
  std::string value_;
};

}  // namespace pelorand::credentials
