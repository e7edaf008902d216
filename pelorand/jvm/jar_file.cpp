#include "pelorand/jvm/jar_file.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace pelorand::jvm {
namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

std::string archiveError(archive* a, const std::filesystem::path& jar, std::string_view what) {
  const char* text = archive_error_string(a);
  std::string message(what);
  message.append(" ").append(jar.string()).append(": ").append(text != nullptr ? text : "unknown archive error");
  return message;
}

[[nodiscard]] std::expected<ArchivePtr, std::string> open(const std::filesystem::path& jar) {
  ArchivePtr a(archive_read_new());
  if (!a) return std::unexpected("Cannot read " + jar.string() + ": out of memory");
  // The seekable reader trusts the central directory, as the JVM's own JAR reader does.
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_filename(a.get(), jar.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return std::unexpected(archiveError(a.get(), jar, "Cannot open"));
  }
  return a;
}

std::string nameOf(archive_entry* entry) {
  const char* utf8 = archive_entry_pathname_utf8(entry);
  if (utf8 == nullptr) utf8 = archive_entry_pathname(entry);
  return utf8 != nullptr ? utf8 : "";
}

}  // namespace

std::expected<std::vector<std::string>, std::string> JarFile::entryNames(const std::filesystem::path& jar) {
  auto a = open(jar);
  if (!a) return std::unexpected(std::move(a.error()));
  std::vector<std::string> names;
  archive_entry* entry = nullptr;
  while (true) {
    const int rc = archive_read_next_header(a->get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return std::unexpected(archiveError(a->get(), jar, "Cannot read"));
    names.push_back(nameOf(entry));
  }
  return names;
}

std::expected<std::string, JarReadError> JarFile::read(const std::filesystem::path& jar, const std::string& name,
                                                     std::size_t limit) {
  auto a = open(jar);
  if (!a) return std::unexpected(JarReadError{std::move(a.error())});
  archive_entry* entry = nullptr;
  while (true) {
    const int rc = archive_read_next_header(a->get(), &entry);
    if (rc == ARCHIVE_EOF) return std::unexpected(JarReadError{"No entry " + name + " in " + jar.string()});
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return std::unexpected(JarReadError{archiveError(a->get(), jar, "Cannot read")});
    if (nameOf(entry) == name) break;
  }
  const std::string tooLarge = "entry larger than " + std::to_string(limit) + " bytes";
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(limit)) {
    return std::unexpected(JarReadError{tooLarge, true});
  }
  std::string bytes;
  char buffer[16384];
  while (true) {
    const la_ssize_t n = archive_read_data(a->get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) return std::unexpected(JarReadError{archiveError(a->get(), jar, "Cannot read " + name + " in")});
    // The declared size may lie: the count of bytes actually inflated is what is bounded.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return std::unexpected(JarReadError{tooLarge, true});
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace pelorand::jvm
