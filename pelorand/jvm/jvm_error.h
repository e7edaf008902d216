// The expected failures of the JVM cache and the Java home finder, as one value: their own
// kinds (a malformed id, no index, an id the index lacks, an unpacked archive without a
// single top-level folder, an archive URL that is not https or file:, no system JVM, no JVM
// cache) and the failures of the parts they call, passed on unchanged (a download error, a
// failed index load, a URL with no cache path).
//
//   if (!home) std::cerr << home.error().message() << '\n';   // "Malformed JVM id 'x y'"
//   if (auto* e = home.error().as<JvmNotFoundInIndex>()) ...
#pragma once

#include <expected>
#include <filesystem>
#include <type_traits>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pelorand/cache/base/artifact_error.h"
#include "pelorand/jvm/jvm_index.h"
#include "pelorand/paths/cache_path.h"

namespace pelorand::jvm {

struct MalformedJvmId {
  std::string id;
};
struct NoIndexSpecified {};
// `id` as the caller gave it, `reason` the index lookup's text.
struct JvmNotFoundInIndex {
  std::string id;
  std::string reason;
};
// `archive` is the folder the archive was unpacked into, `archiveUrl` the artifact's URL.
struct EmptyArchive {
  std::filesystem::path archive;
  std::string archiveUrl;
};
struct NoDirectoryFoundInArchive {
  std::filesystem::path archive;
  std::string archiveUrl;
};
struct UnexpectedContentInArchive {
  std::filesystem::path archive;
  std::string archiveUrl;
  std::vector<std::string> rootFileNames;  // in listing order
};
// A JVM archive URL that is neither https nor file:. Nothing vouches for the archive but its
// transport, and the JDK it holds is run, so a plain-text download could be swapped on the
// way. `id` is the id whose index entry named the URL, empty when the URL was given itself.
struct InsecureArchiveUrl {
  std::string id;
  std::string url;
};
struct NoSystemJvmFound {};
struct NoJvmCachePassed {};

class JvmError {
 public:
  using Kind = std::variant<MalformedJvmId, NoIndexSpecified, JvmNotFoundInIndex, EmptyArchive,
                            NoDirectoryFoundInArchive, UnexpectedContentInArchive, InsecureArchiveUrl, NoSystemJvmFound,
                            NoJvmCachePassed, cache::ArtifactError, IndexError, paths::LocalFileError>;

  template <class K>
    requires std::is_constructible_v<Kind, K&&>
  JvmError(K&& kind) : kind_(std::forward<K>(kind)) {}  // NOLINT: every kind converts

  const Kind& kind() const noexcept { return kind_; }
  template <class K>
  const K* as() const noexcept {
    return std::get_if<K>(&kind_);
  }
  template <class K>
  bool is() const noexcept {
    return std::holds_alternative<K>(kind_);
  }

  // The kind's message; a download error shows its type and message, an index failure its
  // chain of causes.
  std::string message() const;

 private:
  Kind kind_;
};

// `f` applied to the value of `e`; an error passes on (std::expected's own `transform`,
// which g++ 12 lacks).
template <class T, class F>
auto mapValue(const std::expected<T, JvmError>& e, F f) -> std::expected<std::invoke_result_t<F&, const T&>, JvmError> {
  if (!e) return std::unexpected(e.error());
  return f(*e);
}

// A JvmError thrown, for callers that end on the first failure; `what()` is its message.
class JvmException : public std::runtime_error {
 public:
  explicit JvmException(JvmError error) : std::runtime_error(error.message()), error_(std::move(error)) {}
  const JvmError& error() const noexcept { return error_; }

 private:
  JvmError error_;
};

}  // namespace pelorand::jvm
