// PelorandError: the base of the errors a resolver request fails with. Each kind builds its
// message when it is made; its text form is its qualified type name, ": " and the message,
// which is what callers such as the launcher print.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace pelorand::error {

class PelorandError : public std::exception {
 public:
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  // The error this one stands for, if any.
  const std::shared_ptr<const std::exception>& cause() const noexcept { return cause_; }

  // "pelorand.error.ResolutionError$CantDownloadModule" and the like.
  virtual std::string_view typeName() const noexcept = 0;
  std::string toString() const {
    std::string out(typeName());
    out += ": ";
    out += message_;
    return out;
  }

 protected:
  explicit PelorandError(std::string message, std::shared_ptr<const std::exception> cause = nullptr)
      : message_(std::move(message)), cause_(std::move(cause)) {}

 private:
  std::string message_;
  std::shared_ptr<const std::exception> cause_;
};

}  // namespace pelorand::error
