/*
 * Words the cache's failures and turns one into a C++ exception. Creating an error stores just its
 * kind in a shared immutable body; the texts are worked out by one visitor over the kinds on the
 * first read and kept in that body for later reads.
 */
#include "pelorand/cache/base/artifact_error.h"

#include "pelorand/util/record/overloaded.h"

namespace pelorand::cache {
namespace {

using util::Overloaded;

using Parts = std::pair<std::string, std::string>;

}  // namespace

std::shared_ptr<const ArtifactError::Data> ArtifactError::build(Kind kind) {
  return std::make_shared<const Data>(std::move(kind));
}

const ArtifactError::Texts& ArtifactError::texts() const {
  // The texts sit in the shared body, so a text read through one copy of an error is ready for its
  // other copies too.
  return data_->texts.get([this] { return textsOf(data_->kind); });
}

ArtifactError::Texts ArtifactError::textsOf(const Kind& kind) {
  using E = ArtifactError;
  // There is one lambda per kind and no catch-all, so a kind added to the variant will not compile
  // until it gets a text here.
  auto [type, message] = std::visit(
      Overloaded{
          [](const E::NotFound& e) { return Parts{"not found", e.file}; },
          [](const E::Forbidden& e) { return Parts{"forbidden", e.file}; },
          [](const E::Unauthorized& e) {
            return Parts{"unauthorized", e.realm ? e.file + " (" + *e.realm + ")" : e.file};
          },
          [](const E::DownloadError& e) { return Parts{"download error", e.reason}; },
          [](const E::WrongLength& e) {
            return Parts{"wrong length", e.file + " (expected " + std::to_string(e.expected) + " B, got " +
                                             std::to_string(e.got) + " B)"};
          },
          [](const E::WrongChecksum& e) {
            return Parts{"wrong checksum", e.file + " (expected " + e.sumType + " " + e.expected + " in " + e.sumFile +
                                               ", got " + e.got + ")"};
          },
          [](const E::ChecksumNotFound& e) { return Parts{"checksum not found", e.file}; },
          [](const E::ChecksumFormatError& e) { return Parts{"checksum format error", e.file}; },
          [](const E::ChecksumErrors& e) {
            // With no errors the message stays empty, and the exception message is then "checksum
            // errors: " with nothing after it.
            std::string joined;
            for (std::size_t i = 0; i < e.errors.size(); ++i) {
              if (i) joined += ", ";
              joined += e.errors[i].first + ": " + e.errors[i].second;
            }
            return Parts{"checksum errors", joined};
          },
          [](const E::FileTooOldOrNotFound& e) { return Parts{"file in cache not found or too old", e.file}; },
          [](const E::ForbiddenChangingArtifact& e) { return Parts{"changing artifact found", e.url}; },
          [](const E::MissingOtherArtifactCheck& e) {
            return Parts{"missing check for other artifact",
                         e.otherArtifact.url() + " needs to be checked before trying to use " + e.mainArtifact.url()};
          },
      },
      kind);
  // Joined before the moves below, which leave both parts with unspecified contents.
  std::string exceptionMessage = type + ": " + message;
  return Texts{std::move(type), std::move(message), std::move(exceptionMessage)};
}

std::exception_ptr ArtifactError::cause() const noexcept {
  // A download error built without an exception also gives null, so a null cause does not rule out
  // that kind.
  if (const auto* d = as<DownloadError>()) return d->exception;
  return nullptr;
}

void ArtifactError::raise() const { throw ArtifactException(*this); }

}  // namespace pelorand::cache
