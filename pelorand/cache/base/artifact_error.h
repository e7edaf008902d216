// ArtifactError: the closed family of failures the cache reports for one artifact or URL,
// delivered as values on the failure side of a lookup. Each kind is a small struct; the
// error tells them apart by type test, and its exception message is the kind's `type`,
// ": " and its `message`. Only a download error carries a cause.
//
//   ArtifactError e = ArtifactError::notFound(url, true);
//   if (auto* nf = e.as<ArtifactError::NotFound>(); nf && nf->permanent == true) remember();
//   std::string shown = e.exceptionMessage();  // "not found: https://…"
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pelorand/core/artifact.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::cache {

class ArtifactError {
 public:
  struct NotFound {
    std::string file;
    std::optional<bool> permanent = std::nullopt;
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  struct Forbidden {
    std::string file;
    friend bool operator==(const Forbidden&, const Forbidden&) = default;
  };
  struct Unauthorized {
    std::string file;
    std::optional<std::string> realm = std::nullopt;
    friend bool operator==(const Unauthorized&, const Unauthorized&) = default;
  };
  struct DownloadError {
    std::string reason;
    std::exception_ptr exception = nullptr;
    friend bool operator==(const DownloadError&, const DownloadError&) = default;
  };
  // Built from the length on disk (`got`) and the announced one (`expected`); only the
  // file is kept, the counts live in the message.
  struct WrongLength {
    std::string file;
    std::int64_t got = 0;
    std::int64_t expected = 0;
    friend bool operator==(const WrongLength&, const WrongLength&) = default;
  };
  struct WrongChecksum {
    std::string sumType;
    std::string got;
    std::string expected;
    std::string file;
    std::string sumFile;
    friend bool operator==(const WrongChecksum&, const WrongChecksum&) = default;
  };
  struct ChecksumNotFound {
    std::string sumType;
    std::string file;
    friend bool operator==(const ChecksumNotFound&, const ChecksumNotFound&) = default;
  };
  struct ChecksumFormatError {
    std::string sumType;
    std::string file;
    friend bool operator==(const ChecksumFormatError&, const ChecksumFormatError&) = default;
  };
  struct ChecksumErrors {
    std::vector<std::pair<std::string, std::string>> errors;
    friend bool operator==(const ChecksumErrors&, const ChecksumErrors&) = default;
  };
  struct FileTooOldOrNotFound {
    std::string file;
    friend bool operator==(const FileTooOldOrNotFound&, const FileTooOldOrNotFound&) = default;
  };
  struct ForbiddenChangingArtifact {
    std::string url;
    friend bool operator==(const ForbiddenChangingArtifact&, const ForbiddenChangingArtifact&) = default;
  };
  struct MissingOtherArtifactCheck {
    core::Artifact mainArtifact;
    core::Artifact otherArtifact;
    friend bool operator==(const MissingOtherArtifactCheck&, const MissingOtherArtifactCheck&) = default;
  };

  using Kind = std::variant<NotFound, Forbidden, Unauthorized, DownloadError, WrongLength, WrongChecksum,
                            ChecksumNotFound, ChecksumFormatError, ChecksumErrors, FileTooOldOrNotFound,
                            ForbiddenChangingArtifact, MissingOtherArtifactCheck>;

  template <class K>
    requires std::is_constructible_v<Kind, K&&>
  ArtifactError(K&& kind) : data_(build(Kind(std::forward<K>(kind)))) {}  // NOLINT: each kind converts
  // Copies share the one immutable body (lookups pass errors along many steps); a moved-from
  // error stays whole, as moves copy.
  ArtifactError(const ArtifactError&) = default;
  ArtifactError& operator=(const ArtifactError&) = default;

  static ArtifactError notFound(std::string file, std::optional<bool> permanent = std::nullopt) {
    return NotFound{std::move(file), permanent};
  }
  static ArtifactError downloadError(std::string reason, std::exception_ptr exception = nullptr) {
    return DownloadError{std::move(reason), std::move(exception)};
  }
  static ArtifactError wrongLength(std::int64_t got, std::int64_t expected, std::string file) {
    return WrongLength{std::move(file), got, expected};
  }

  const Kind& kind() const noexcept { return data_->kind; }
  template <class K>
  bool is() const noexcept {
    return std::holds_alternative<K>(data_->kind);
  }
  template <class K>
  const K* as() const noexcept {
    return std::get_if<K>(&data_->kind);
  }

  // The fixed lower-case phrase of the kind.
  const std::string& type() const { return texts().type; }
  const std::string& message() const { return texts().message; }
  // type + ": " + message.
  const std::string& exceptionMessage() const { return texts().exceptionMessage; }
  // The underlying failure of a download error; none for every other kind.
  std::exception_ptr cause() const noexcept;

  // Throws the error as an ArtifactException.
  [[noreturn]] void raise() const;

  friend bool operator==(const ArtifactError& a, const ArtifactError& b) {
    return a.data_ == b.data_ || a.data_->kind == b.data_->kind;
  }
  std::string toString() const { return texts().exceptionMessage; }

 private:
  struct Texts {
    std::string type;
    std::string message;
    std::string exceptionMessage;
  };
  struct Data {
    explicit Data(Kind k) : kind(std::move(k)) {}
    Kind kind;
    // Written on the first read: most errors of a lookup that misses are passed over unread.
    util::Lazy<Texts> texts;
  };
  static std::shared_ptr<const Data> build(Kind kind);
  static Texts textsOf(const Kind& kind);
  const Texts& texts() const;
  std::shared_ptr<const Data> data_;
};

// An ArtifactError thrown; `what()` is its exception message.
class ArtifactException : public std::runtime_error {
 public:
  explicit ArtifactException(ArtifactError error)
      : std::runtime_error(error.exceptionMessage()), error_(std::move(error)) {}
  const ArtifactError& error() const noexcept { return error_; }

 private:
  ArtifactError error_;
};

}  // namespace pelorand::cache
