/*
 * Turns a JvmError into the text shown to a user. One visit over the stored variant picks the
 * lambda for the kind held: this module's own failures are worded here, while the download, index
 * and path errors hand over their own text.
 */
#include "pelorand/jvm/jvm_error.h"

#include "pelorand/core/artifact.h"
#include "pelorand/util/record/overloaded.h"

namespace pelorand::jvm {

namespace {

using util::Overloaded;

// The separator goes before each name but the first, so "a" and "b" give "a, b" and an empty list
// gives "".
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

// No lambda takes an arbitrary type, so a new, unrelated kind in JvmError::Kind does not compile
// until it gets its text here.
std::string JvmError::message() const {
  return std::visit(
      Overloaded{
          [](const MalformedJvmId& e) { return "Malformed JVM id '" + e.id + "'"; },
          [](const NoIndexSpecified&) { return std::string("No index specified"); },
          [](const JvmNotFoundInIndex& e) { return "JVM " + e.id + " not found in index: " + e.reason; },
          [](const EmptyArchive& e) { return e.archive.string() + " is empty (from " + e.archiveUrl + ")"; },
          [](const NoDirectoryFoundInArchive& e) {
            return e.archive.string() + " does not contain a directory (from " + e.archiveUrl + ")";
          },
          [](const UnexpectedContentInArchive& e) {
            return "Unexpected content at the root of " + e.archive.string() + " (from " + e.archiveUrl +
                   "): " + joined(e.rootFileNames);
          },
          [](const InsecureArchiveUrl& e) {
            // An empty id has no index entry to name, so the text starts with the URL instead.
            if (e.id.empty()) {
              return "The JVM archive URL " + core::Artifact::maskUserInfo(e.url) +
                     " is neither https nor file:; refusing to download it";
            }
            return "JVM " + e.id + ": the index names the archive URL " + core::Artifact::maskUserInfo(e.url) +
                   ", which is neither https nor file:; refusing to download it";
          },
          [](const NoSystemJvmFound&) { return std::string("No system JVM found"); },
          [](const NoJvmCachePassed&) { return std::string("No JVM cache passed"); },
          [](const cache::ArtifactError& e) { return e.exceptionMessage(); },
          [](const IndexError& e) { return e.chain(); },
          [](const paths::LocalFileError& e) { return e.text; },
      },
      kind_);
}

}  // namespace pelorand::jvm
