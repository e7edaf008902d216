/*
 * Lists the entries of a zip archive and reads single entries through libarchive, over one
 * descriptor that stays open for the life of the JarFile. open() checks the file and walks all
 * headers to collect names; read() walks them again up to the wanted entry and inflates it under a
 * limit. Each walk uses a new reader that first rewinds the descriptor. Copies of a JarFile share
 * that descriptor and its file offset, so reads on them must not overlap.
 */
#include "pelorand/jvm/jar_file.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "pelorand/os/descriptor_io.h"
#include "pelorand/os/file_io.h"

namespace pelorand::jvm {

struct JarFile::Descriptor {
  os::OwnedFd fd;
};

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Must run while the archive is alive, because libarchive owns the error text; it is copied into
// the message here.
std::string archiveError(archive* a, const std::filesystem::path& jar, std::string_view what) {
  const char* text = archive_error_string(a);
  std::string message(what);
  message.append(" ").append(jar.string()).append(": ").append(text != nullptr ? text : "unknown archive error");
  return message;
}

// A reader over the open file from its start. The reader leaves the descriptor open, so one
// open file serves the listing and the read.
[[nodiscard]] std::expected<ArchivePtr, std::string> reader(int fd, const std::filesystem::path& jar) {
  ArchivePtr a(archive_read_new());
  if (!a) return std::unexpected("Cannot read " + jar.string() + ": out of memory");
  // An earlier reader leaves the offset wherever it stopped, so each new one has to start by
  // rewinding.
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected("Cannot read " + jar.string() + ": " + std::strerror(errno));
  // The seekable reader trusts the central directory, as the JVM's own JAR reader does.
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK) {
    return std::unexpected(archiveError(a.get(), jar, "Cannot open"));
  }
  return a;
}

// Both open() and read() take names from here, so a listed name matches the same entry later. The
// raw name is the fallback when no UTF-8 form is available.
std::string nameOf(archive_entry* entry) {
  const char* utf8 = archive_entry_pathname_utf8(entry);
  if (utf8 == nullptr) utf8 = archive_entry_pathname(entry);
  return utf8 != nullptr ? utf8 : "";
}

}  // namespace

std::expected<JarFile, std::string> JarFile::open(const std::filesystem::path& jar) {
  auto held = std::make_shared<Descriptor>();
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the regular file check
  // that follows then refuses it. O_CLOEXEC keeps the descriptor out of programs started later.
  held->fd.reset(::open(jar.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!held->fd.valid()) return std::unexpected("Cannot open " + jar.string() + ": " + std::strerror(errno));
  if (auto bad = os::checkRegularFile(held->fd.get())) return std::unexpected("Cannot open " + jar.string() + ": " + bad.message());
  auto a = reader(held->fd.get(), jar);
  if (!a) return std::unexpected(std::move(a.error()));
  std::vector<std::string> names;
  archive_entry* entry = nullptr;
  while (true) {
    const int rc = archive_read_next_header(a->get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // A warning still delivers a usable entry, so only other codes end the listing, and then no
    // partial list is returned.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return std::unexpected(archiveError(a->get(), jar, "Cannot read"));
    names.push_back(nameOf(entry));
  }
  return JarFile(jar, std::move(held), std::move(names));
}

std::expected<std::string, JarReadError> JarFile::read(const std::string& name, std::size_t limit) const {
  auto a = reader(fd_->fd.get(), path_);
  if (!a) return std::unexpected(JarReadError{std::move(a.error())});
  archive_entry* entry = nullptr;
  while (true) {
    const int rc = archive_read_next_header(a->get(), &entry);
    if (rc == ARCHIVE_EOF) return std::unexpected(JarReadError{"No entry " + name + " in " + path_.string()});
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return std::unexpected(JarReadError{archiveError(a->get(), path_, "Cannot read")});
    }
    // With duplicate names the first entry in archive order wins.
    if (nameOf(entry) == name) break;
  }
  const std::string tooLarge = "entry larger than " + std::to_string(limit) + " bytes";
  // A declared size over the limit is refused before anything is inflated; a size equal to the
  // limit passes.
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(limit)) {
    return std::unexpected(JarReadError{tooLarge, true});
  }
  std::string bytes;
  char buffer[16384];
  while (true) {
    const la_ssize_t n = archive_read_data(a->get(), buffer, sizeof buffer);
    if (n == 0) break;
    // A failure partway drops the bytes gathered so far, so a caller never gets a truncated entry.
    if (n < 0) return std::unexpected(JarReadError{archiveError(a->get(), path_, "Cannot read " + name + " in")});
    // The declared size may lie: the count of bytes actually inflated is what is bounded.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return std::unexpected(JarReadError{tooLarge, true});
    // Appending comes after the check, so the result never exceeds the limit. With a limit of
    // 20000 and 16384 bytes held, a block of 3616 fits and one of 3617 is refused.
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace pelorand::jvm
