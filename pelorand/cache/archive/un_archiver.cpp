#include "pelorand/cache/archive/un_archiver.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace pelorand::cache::archive {

namespace fs = std::filesystem;

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes now, giving the close's own result (a late write error shows here).
  int closeNow() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_ = -1;
};

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

std::unexpected<ExtractError> fail(std::string message) { return std::unexpected(ExtractError{std::move(message)}); }

std::string expanding(const fs::path& archive) { return "Error while expanding " + fs::absolute(archive).string(); }

// The entry name split into its segments, without empty and "." ones; absolute names and
// ".." segments are refused.
[[nodiscard]] std::expected<std::vector<std::string>, ExtractError> segmentsOf(const std::string& name) {
  if (name.starts_with('/')) return fail("Entry " + name + " has an absolute name and is not extracted");
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string seg = name.substr(start, end - start);
    if (seg == "..") return fail("Entry " + name + " is outside the target directory");
    if (!seg.empty() && seg != ".") out.push_back(std::move(seg));
    start = end + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& segs) {
  std::string out;
  for (const auto& s : segs) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

struct EntryTime {
  bool set = false;
  timespec time{};
};

bool newerThan(const EntryTime& t, const struct stat& st) {
  if (!t.set) return false;
  if (t.time.tv_sec != st.st_mtim.tv_sec) return t.time.tv_sec > st.st_mtim.tv_sec;
  return t.time.tv_nsec > st.st_mtim.tv_nsec;
}

// Modes of what is unpacked: never writable by group or others, never setuid, setgid or
// sticky; the process umask then applies when each is created.
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kDefaultFileMode = 0644;
mode_t fileMode(unsigned archiveMode) { return archiveMode == 0 ? kDefaultFileMode : (archiveMode & 0755); }

// How many links one link text may pass through before it counts as leading nowhere.
constexpr int kMaxLinkHops = 40;

enum class Kind { File, Directory, Symlink, HardLink, Skipped };

struct Entry {
  std::string name;
  Kind kind = Kind::File;
  std::string linkText;  // symbolic link text, or the hard link's target name
  unsigned mode = 0;     // permission bits as given by the archive (0: none)
  EntryTime mtime;
};

// Writes entries below one destination folder, walking every path from the folder's
// descriptor without following links.
class SafeWriter {
 public:
  SafeWriter(Fd root, bool overwrite) : root_(std::move(root)), overwrite_(overwrite) {}

  // `copy` writes the entry's data into the descriptor; it is called for files only.
  template <typename Copy>
  [[nodiscard]] std::expected<void, ExtractError> write(const Entry& e, Copy&& copy) {
    if (e.kind == Kind::Skipped) return {};
    auto segs = segmentsOf(e.name);
    if (!segs) return std::unexpected(segs.error());
    if (segs->empty()) return {};  // the destination itself
    std::string leaf = segs->back();
    segs->pop_back();
    auto parent = openParent(*segs, e.name, true);
    if (!parent) return std::unexpected(parent.error());
    int pfd = parent->get();
    if (e.kind == Kind::Symlink && !resolvesInside(*segs, e.linkText)) return linkLeavesTarget(e.name, e.linkText);
    std::string rel = joined(*segs);
    rel = rel.empty() ? leaf : rel + "/" + leaf;

    struct stat st{};
    bool exists = ::fstatat(pfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(st.st_mode) && e.kind != Kind::Symlink) {
      return fail("Entry " + e.name + " would be written through a symbolic link");
    }
    if (exists && S_ISDIR(st.st_mode)) {
      if (e.kind == Kind::Directory) return setTime(pfd, leaf, e, 0);
      return fail("Entry " + e.name + " would replace a directory");
    }
    if (exists && !overwrite_ && !newerThan(e.mtime, st)) return {};
    if (exists && ::unlinkat(pfd, leaf.c_str(), 0) != 0) {
      return fail("Cannot replace " + e.name + ": " + errnoText(errno));
    }
    files_.erase(rel);

    switch (e.kind) {
      case Kind::Directory:
        if (::mkdirat(pfd, leaf.c_str(), kFolderMode) != 0) {
          return fail("Cannot create " + e.name + ": " + errnoText(errno));
        }
        return setTime(pfd, leaf, e, 0);
      case Kind::Symlink:
        if (::symlinkat(e.linkText.c_str(), pfd, leaf.c_str()) != 0) {
          return fail("Cannot create link " + e.name + ": " + errnoText(errno));
        }
        links_.emplace_back(rel, e.name);
        return setTime(pfd, leaf, e, AT_SYMLINK_NOFOLLOW);
      case Kind::HardLink: {
        auto target = segmentsOf(e.linkText);
        if (!target) return fail("Hard link " + e.name + " points outside the target directory");
        std::string tname = joined(*target);
        if (!files_.contains(tname)) {
          return fail("Hard link " + e.name + " does not point to a file extracted from the archive");
        }
        std::string tleaf = target->back();
        target->pop_back();
        auto tparent = openParent(*target, e.name, false);
        if (!tparent) return std::unexpected(tparent.error());
        if (::linkat(tparent->get(), tleaf.c_str(), pfd, leaf.c_str(), 0) != 0) {
          return fail("Cannot create hard link " + e.name + ": " + errnoText(errno));
        }
        files_.insert(rel);
        return {};
      }
      case Kind::File: {
        // The mode is given at creation, so that the umask applies to it; the descriptor
        // writes whatever the mode says.
        Fd out(::openat(pfd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode(e.mode)));
        if (out.get() < 0) return fail("Cannot create " + e.name + ": " + errnoText(errno));
        if (auto r = copy(out.get()); !r) return r;
        if (e.mtime.set) {
          std::array<timespec, 2> times{e.mtime.time, e.mtime.time};
          if (::futimens(out.get(), times.data()) != 0) {
            return fail("Cannot set the time of " + e.name + ": " + errnoText(errno));
          }
        }
        files_.insert(rel);
        return {};
      }
      case Kind::Skipped:
        break;
    }
    return {};
  }

  // Every link made by the run, looked at again in the finished tree: a later entry may have
  // turned a path that an earlier link passes through into a link of its own.
  [[nodiscard]] std::expected<void, ExtractError> checkLinks() const {
    for (const auto& [rel, name] : links_) {
      struct stat st{};
      if (::fstatat(root_.get(), rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) continue;
      auto text = linkTextAt(rel);
      std::vector<std::string> dir = splitPath(rel);
      dir.pop_back();
      if (!text || !resolvesInside(std::move(dir), *text)) return linkLeavesTarget(name, text.value_or(""));
    }
    return {};
  }

 private:
  static std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      out.emplace_back(path.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }

  static std::unexpected<ExtractError> linkLeavesTarget(const std::string& entry, const std::string& text) {
    return fail("Entry " + entry + " is a symbolic link to " + text + ", which is outside the target directory");
  }

  // The text of the link at `rel`, whose folders are real ones.
  std::optional<std::string> linkTextAt(const std::string& rel) const {
    std::array<char, PATH_MAX> buffer{};
    const ssize_t n = ::readlinkat(root_.get(), rel.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
  }

  // Whether `text`, the text of a link in the folder `dir` (segments below the root, each a
  // real folder), names a place inside the root, following as the system would every link of
  // the tree that it passes through. An absolute text never does. A chain longer than the
  // system follows leads nowhere, as it would for the system, so it cannot leave either.
  bool resolvesInside(std::vector<std::string> dir, std::string_view text) const {
    if (text.starts_with('/')) return false;
    std::deque<std::string> pending;
    for (std::string& seg : splitPath(text)) pending.push_back(std::move(seg));
    int hops = 0;
    while (!pending.empty()) {
      std::string seg = std::move(pending.front());
      pending.pop_front();
      if (seg.empty() || seg == ".") continue;
      if (seg == "..") {
        if (dir.empty()) return false;
        dir.pop_back();
        continue;
      }
      dir.push_back(std::move(seg));
      // Every folder before the last segment is real, so only that one may be a link.
      const std::string rel = joined(dir);
      struct stat st{};
      if (::fstatat(root_.get(), rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) continue;
      if (++hops > kMaxLinkHops) return true;
      auto next = linkTextAt(rel);
      if (!next || next->starts_with('/')) return false;
      dir.pop_back();
      std::vector<std::string> segs = splitPath(*next);
      pending.insert(pending.begin(), std::make_move_iterator(segs.begin()), std::make_move_iterator(segs.end()));
    }
    return true;
  }

  [[nodiscard]] std::expected<void, ExtractError> setTime(int pfd, const std::string& leaf, const Entry& e, int flags) {
    if (!e.mtime.set) return {};
    std::array<timespec, 2> times{e.mtime.time, e.mtime.time};
    if (::utimensat(pfd, leaf.c_str(), times.data(), flags) != 0) {
      return fail("Cannot set the time of " + e.name + ": " + errnoText(errno));
    }
    return {};
  }

  // Opens the folder named by `segs` below the root, creating missing ones when `create`;
  // a symbolic link on the way refuses the entry.
  [[nodiscard]] std::expected<Fd, ExtractError> openParent(const std::vector<std::string>& segs, const std::string& entry,
                                             bool create) {
    Fd current(::dup(root_.get()));
    if (current.get() < 0) return fail("Cannot open the target directory: " + errnoText(errno));
    for (const auto& seg : segs) {
      int fd = ::openat(current.get(), seg.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT && create) {
        if (::mkdirat(current.get(), seg.c_str(), kFolderMode) != 0 && errno != EEXIST) {
          return fail("Cannot create the directory of " + entry + ": " + errnoText(errno));
        }
        fd = ::openat(current.get(), seg.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (fd < 0) {
        const int err = errno;
        // A link met as a folder fails as "not a directory" or as a loop, depending on the call.
        struct stat st{};
        if (err == ELOOP || (::fstatat(current.get(), seg.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))) {
          return fail("Entry " + entry + " would be written through a symbolic link");
        }
        return fail("Cannot open the directory of " + entry + ": " + errnoText(err));
      }
      current = Fd(fd);
    }
    return current;
  }

  Fd root_;
  bool overwrite_;
  std::set<std::string> files_;  // regular files written by this run, by normalised name
  std::vector<std::pair<std::string, std::string>> links_;  // links made by this run: normalised name, entry name
};

[[nodiscard]] std::expected<Fd, ExtractError> openRoot(const fs::path& destDir) {
  Fd root(::open(destDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return fail("Cannot open " + destDir.string() + ": " + errnoText(errno));
  return root;
}

struct ArchiveReader {
  ::archive* a = archive_read_new();
  ~ArchiveReader() { archive_read_free(a); }
};

// UTF-8 as this thread's character type while an archive is read: libarchive converts entry
// names (a zip's Unicode path field among them) to the current locale's charset, and in the
// "C" locale a non-ASCII name converts to nothing. Switched per thread, so the process's own
// locale stays as it is.
class Utf8Names {
 public:
  Utf8Names() {
    // One locale object for the process; threads only switch to it.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 != static_cast<locale_t>(nullptr)) previous_ = ::uselocale(utf8);
  }
  ~Utf8Names() {
    if (previous_ != static_cast<locale_t>(nullptr)) ::uselocale(previous_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

[[nodiscard]] std::expected<void, ExtractError> extractWithLibarchive(ArchiveType type, const fs::path& archivePath,
                                                        const fs::path& destDir) {
  const Utf8Names names;
  ArchiveReader reader;
  ::archive* a = reader.a;
  if (a == nullptr) return fail(expanding(archivePath) + ": out of memory");
  const bool isAr = type == ArchiveType::Ar;
  switch (type.value()) {
    case ArchiveType::Value::Zip:
      archive_read_support_format_zip_seekable(a);
      // Entry names are UTF-8; a Unicode path extra field still takes precedence.
      archive_read_set_format_option(a, "zip", "hdrcharset", "UTF-8");
      break;
    case ArchiveType::Value::Ar:
      archive_read_support_format_ar(a);
      break;
    case ArchiveType::Value::Tgz:
      archive_read_support_filter_gzip(a);
      archive_read_support_format_tar(a);
      break;
    case ArchiveType::Value::Tbz2:
      archive_read_support_filter_bzip2(a);
      archive_read_support_format_tar(a);
      break;
    case ArchiveType::Value::Txz:
      archive_read_support_filter_xz(a);
      archive_read_support_format_tar(a);
      break;
    case ArchiveType::Value::Tzst:
      archive_read_support_filter_zstd(a);
      archive_read_support_format_tar(a);
      break;
    default:
      archive_read_support_format_tar(a);
      break;
  }
  if (archive_read_open_filename(a, archivePath.c_str(), isAr ? 8192 : 65536) != ARCHIVE_OK) {
    return fail(expanding(archivePath) + ": " + archive_error_string(a));
  }
  auto root = openRoot(destDir);
  if (!root) return std::unexpected(root.error());
  SafeWriter writer(std::move(*root), false);
  // No output limit for ar members: the budget starts at "no limit".
  std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
  std::vector<char> buffer(65536);

  for (;;) {
    archive_entry* ae = nullptr;
    int rc = archive_read_next_header(a, &ae);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return fail(expanding(archivePath) + ": " + archive_error_string(a));
    Entry e;
    const char* utf8 = archive_entry_pathname_utf8(ae);
    const char* raw = archive_entry_pathname(ae);
    // An entry must not vanish unnoticed because its name could not be read.
    if (utf8 == nullptr && raw == nullptr) return fail(expanding(archivePath) + ": an entry name cannot be read");
    e.name = utf8 != nullptr ? utf8 : raw;
    e.mode = archive_entry_perm(ae);
    if (archive_entry_mtime_is_set(ae)) {
      e.mtime.set = true;
      e.mtime.time.tv_sec = archive_entry_mtime(ae);
      // Ar keeps whole seconds.
      e.mtime.time.tv_nsec = isAr ? 0 : archive_entry_mtime_nsec(ae);
    }
    const char* hard = archive_entry_hardlink(ae);
    if (isAr) {
      e.kind = Kind::File;
    } else if (hard != nullptr) {
      e.kind = Kind::HardLink;
      e.linkText = hard;
    } else {
      switch (archive_entry_filetype(ae)) {
        case AE_IFREG:
          e.kind = Kind::File;
          break;
        case AE_IFDIR:
          e.kind = Kind::Directory;
          break;
        case AE_IFLNK: {
          e.kind = Kind::Symlink;
          const char* text = archive_entry_symlink(ae);
          e.linkText = text != nullptr ? text : "";
          break;
        }
        default:
          e.kind = Kind::Skipped;
          break;
      }
    }
    std::uint64_t count = 0;
    // Only a sparse tar entry ends in a hole that its declared size covers; any other entry
    // is as long as the data the archive holds, and must hold all it declares.
    const bool sparse = !isAr && type != ArchiveType::Zip && archive_entry_sparse_count(ae) > 0;
    auto copy = [&](int fd) -> std::expected<void, ExtractError> {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      la_int64_t end = 0;
      for (;;) {
        int r = archive_read_data_block(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return fail(expanding(archivePath) + ": " + archive_error_string(a));
        const char* p = static_cast<const char*>(block);
        std::size_t left = size;
        off_t at = offset;
        while (left > 0) {
          ssize_t n = ::pwrite(fd, p, left, at);
          if (n < 0) {
            if (errno == EINTR) continue;
            return fail(expanding(archivePath) + ": " + errnoText(errno));
          }
          p += n;
          left -= static_cast<std::size_t>(n);
          at += n;
        }
        count += size;
        end = std::max<la_int64_t>(end, offset + static_cast<la_int64_t>(size));
      }
      const la_int64_t declared = archive_entry_size_is_set(ae) ? archive_entry_size(ae) : end;
      if (declared <= end) return {};
      if (!sparse) {
        return fail(expanding(archivePath) + ": entry " + e.name + " ends after " + std::to_string(end) + " of the " +
                    std::to_string(declared) + " bytes it declares");
      }
      if (::ftruncate(fd, declared) != 0) return fail(expanding(archivePath) + ": " + errnoText(errno));
      return {};
    };
    if (auto r = writer.write(e, copy); !r) return r;
    if (isAr) {
      if (count > budget) return fail("Maximum output size limit reached");
      budget -= count;
    }
  }
  return writer.checkLinks();
}

// Gzip: every member in turn; a damaged header or trailer fails the read.
class GzipDecoder final : public InputStream {
 public:
  explicit GzipDecoder(std::unique_ptr<InputStream> source) : source_(std::move(source)), in_(16384) {
    std::memset(&z_, 0, sizeof z_);
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("cannot start a gzip decoder");
  }
  ~GzipDecoder() override { inflateEnd(&z_); }

  std::int64_t read(char* buffer, std::size_t size) override {
    if (size == 0) return 0;
    if (done_) return -1;
    const auto want = static_cast<uInt>(std::min<std::size_t>(size, UINT32_MAX));
    z_.next_out = reinterpret_cast<Bytef*>(buffer);
    z_.avail_out = want;
    while (z_.avail_out == want && !done_) {
      if (z_.avail_in == 0 && !fill()) {
        if (betweenMembers_ && started_) {
          done_ = true;
          break;
        }
        throw std::runtime_error("Unexpected end of ZLIB input stream");
      }
      betweenMembers_ = false;
      started_ = true;
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        inflateReset(&z_);
        betweenMembers_ = true;
        continue;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        throw std::runtime_error(std::string("Corrupt GZIP stream: ") + (z_.msg != nullptr ? z_.msg : "invalid data"));
      }
    }
    auto produced = static_cast<std::int64_t>(want - z_.avail_out);
    return produced == 0 && done_ ? -1 : produced;
  }
  void close() override { source_->close(); }

 private:
  bool fill() {
    for (;;) {
      std::int64_t n = source_->read(in_.data(), in_.size());
      if (n < 0) return false;
      if (n == 0) continue;
      z_.next_in = reinterpret_cast<Bytef*>(in_.data());
      z_.avail_in = static_cast<uInt>(n);
      return true;
    }
  }
  std::unique_ptr<InputStream> source_;
  std::vector<char> in_;
  z_stream z_;
  bool done_ = false;
  bool betweenMembers_ = true;
  bool started_ = false;
};

// Xz: the first stream only, whatever follows it is ignored. The decoder may use 256 MiB,
// ample for every preset; a header that asks for more is refused rather than granted.
constexpr std::uint64_t kXzMemoryLimit = std::uint64_t{256} << 20;

class XzDecoder final : public InputStream {
 public:
  explicit XzDecoder(std::unique_ptr<InputStream> source) : source_(std::move(source)), in_(16384) {
    if (lzma_stream_decoder(&z_, kXzMemoryLimit, 0) != LZMA_OK) throw std::runtime_error("cannot start an xz decoder");
  }
  ~XzDecoder() override { lzma_end(&z_); }

  std::int64_t read(char* buffer, std::size_t size) override {
    if (size == 0) return 0;
    if (done_) return -1;
    z_.next_out = reinterpret_cast<std::uint8_t*>(buffer);
    z_.avail_out = size;
    while (z_.avail_out == size && !done_) {
      lzma_action action = LZMA_RUN;
      if (z_.avail_in == 0 && !eof_) {
        std::int64_t n = source_->read(in_.data(), in_.size());
        if (n < 0) {
          eof_ = true;
        } else {
          z_.next_in = reinterpret_cast<const std::uint8_t*>(in_.data());
          z_.avail_in = static_cast<std::size_t>(n);
        }
      }
      if (eof_) action = LZMA_FINISH;
      lzma_ret rc = lzma_code(&z_, action);
      if (rc == LZMA_STREAM_END) {
        done_ = true;
        break;
      }
      if (rc == LZMA_MEMLIMIT_ERROR) {
        throw std::runtime_error("The XZ stream needs " + std::to_string(lzma_memusage(&z_) >> 20) +
                                 " MiB to decode, more than the 256 MiB allowed");
      }
      if (rc != LZMA_OK) throw std::runtime_error("Corrupt XZ stream (error " + std::to_string(rc) + ")");
    }
    auto produced = static_cast<std::int64_t>(size - z_.avail_out);
    return produced == 0 && done_ ? -1 : produced;
  }
  void close() override { source_->close(); }

 private:
  std::unique_ptr<InputStream> source_;
  std::vector<char> in_;
  lzma_stream z_ = LZMA_STREAM_INIT;
  bool done_ = false;
  bool eof_ = false;
};

[[nodiscard]] std::expected<void, ExtractError> extractCompressed(ArchiveType type, const fs::path& archive,
                                                    const fs::path& destDir) {
  const std::string suffix = type == ArchiveType::Gzip ? ".gz" : ".xz";
  std::string name = archive.filename().string();
  if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  const fs::path output = destDir / name;
  try {
    std::unique_ptr<InputStream> source = std::make_unique<FileInputStream>(archive);
    std::unique_ptr<InputStream> decoder;
    if (type == ArchiveType::Gzip) {
      decoder = std::make_unique<GzipDecoder>(std::move(source));
    } else {
      decoder = std::make_unique<XzDecoder>(std::move(source));
    }
    Fd out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kDefaultFileMode));
    if (out.get() < 0) return fail("Cannot write " + output.string() + ": " + errnoText(errno));
    std::vector<char> buffer(16384);
    for (;;) {
      std::int64_t n = decoder->read(buffer.data(), buffer.size());
      if (n < 0) break;
      const char* p = buffer.data();
      auto left = static_cast<std::size_t>(n);
      while (left > 0) {
        ssize_t w = ::write(out.get(), p, left);
        if (w < 0) {
          if (errno == EINTR) continue;
          return fail("Cannot write " + output.string() + ": " + errnoText(errno));
        }
        p += w;
        left -= static_cast<std::size_t>(w);
      }
    }
    decoder->close();
    if (out.closeNow() != 0) return fail("Cannot write " + output.string() + ": " + errnoText(errno));
    return {};
  } catch (const std::exception& ex) {
    return fail(std::string(ex.what()) + " (" + fs::absolute(archive).string() + ")");
  }
}

}  // namespace

std::expected<void, ExtractError> UnArchiver::DefaultUnArchiver::extract(ArchiveType archiveType,
                                                                         const fs::path& archive,
                                                                         const fs::path& destDir,
                                                                         bool /*overwrite*/) const {
  std::error_code ec;
  if (!destDir.parent_path().empty()) fs::create_directories(destDir.parent_path(), ec);
  // The destination itself is made as every unpacked folder is.
  if (!ec && ::mkdir(destDir.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    ec = std::error_code(errno, std::generic_category());
  }
  if (ec || !fs::is_directory(destDir)) {
    return fail("Cannot create " + destDir.string() + ": " + (ec ? ec.message() : "not a directory"));
  }
  if (archiveType.singleFile()) return extractCompressed(archiveType, archive, destDir);
  struct stat st{};
  if (::stat(archive.c_str(), &st) != 0) return fail(expanding(archive) + ": " + errnoText(errno));
  if (S_ISDIR(st.st_mode)) return fail(expanding(archive) + ": the archive is a directory");
  // The extractors always run with overwriting off.
  return extractWithLibarchive(archiveType, archive, destDir);
}

std::expected<std::unique_ptr<InputStream>, ExtractError> UnArchiver::DefaultUnArchiver::inputStream(
    ArchiveType archiveType, std::unique_ptr<InputStream> stream) const {
  try {
    if (archiveType == ArchiveType::Gzip) return std::make_unique<GzipDecoder>(std::move(stream));
    if (archiveType == ArchiveType::Xz) return std::make_unique<XzDecoder>(std::move(stream));
  } catch (const std::exception& ex) {
    return fail(ex.what());
  }
  return fail("Not a single-file compressed type: " + archiveType.toString());
}

}  // namespace pelorand::cache::archive
