#include "pelorand/paths/cache_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "pelorand/core/artifact.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/paths/platform_switches.h"
#include "pelorand/util/props/system_properties.h"
#include "pelorand/util/text/ascii.h"
#include "pelorand/version/utf16.h"

namespace pelorand::paths {
namespace fs = std::filesystem;
namespace {

// The normal form of a cache root: the same few roots come again and again, so the last one
// of the thread is kept.
const std::string& normalRoot(const fs::path& root) {
  thread_local std::string given, normal;
  if (root.native() != given) {
    normal = root.lexically_normal().native();
    given = root.native();
  }
  return normal;
}

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Integer.decode: an optional sign, then hexadecimal after "0x", "0X" or "#", octal after a
// leading "0", else decimal; anything else or out of range gives nothing.
template <class Int>
std::optional<Int> decodeInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.starts_with("#")) {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
  // Accumulate negatively so that the minimum value fits.
  using Wide = long long;
  Wide value = 0;
  const Wide limit = negative ? static_cast<Wide>(std::numeric_limits<Int>::min()) : -static_cast<Wide>(std::numeric_limits<Int>::max());
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    if (d >= base) return std::nullopt;
    if (value < (limit + d) / base) return std::nullopt;
    value = value * base - d;
  }
  return static_cast<Int>(negative ? value : -value);
}

std::optional<double> parseJavaDouble(std::string_view s) {
  s = util::ascii::trimSpaceAndControls(s);
  if (s.empty()) return std::nullopt;
  std::string text(s);
  if (text.back() == 'd' || text.back() == 'D' || text.back() == 'f' || text.back() == 'F') text.pop_back();
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  // strtod also takes "inf" and "nan" in any case; the Java syntax spells them out.
  const std::string_view body = text[0] == '+' || text[0] == '-' ? std::string_view(text).substr(1) : std::string_view(text);
  if ((std::isinf(v) && body.find_first_of("iI") != std::string_view::npos && body != "Infinity") ||
      (std::isnan(v) && body != "NaN")) {
    return std::nullopt;
  }
  return v;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the text is a URI of the generic syntax as far as its characters go: every
// character allowed somewhere in a URI (non-ASCII ones included, as "other" characters),
// every "%" starting an escape, and at most one "#".
bool isUriSyntax(std::string_view url) {
  // Letters, digits, the marks allowed as they are and every non-ASCII byte, by byte.
  static constexpr auto plain = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    for (char c : std::string_view("-_.!~*'();/?:@&=+$,")) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  int hashes = 0;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (plain[c]) continue;
    if (c == '#') {
      if (++hashes > 1) return false;
      continue;
    }
    if (c == '%' && i + 2 < url.size() && hexDigit(url[i + 1]) >= 0 && hexDigit(url[i + 2]) >= 0) continue;
    return false;
  }
  return true;
}

std::string percentDecode(std::string_view s) {
  if (s.find('%') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

LocalFileError invalid(std::string text) { return LocalFileError{LocalFileError::Kind::InvalidArgument, std::move(text)}; }
LocalFileError malformed(std::string text) { return LocalFileError{LocalFileError::Kind::MalformedUrl, std::move(text)}; }

// The file that a hierarchical "file:" URI of valid syntax names.
[[nodiscard]] std::expected<fs::path, LocalFileError> fileUriPathOfValidSyntax(std::string_view url);

[[nodiscard]] std::expected<fs::path, LocalFileError> strictFileUriPath(std::string_view url) {
  if (!isUriSyntax(url)) return std::unexpected(invalid("Illegal character in URI: " + std::string(url)));
  return fileUriPathOfValidSyntax(url);
}

// The file of a "file:" URI whose characters are known to be valid.
[[nodiscard]] std::expected<fs::path, LocalFileError> fileUriPathOfValidSyntax(std::string_view url) {
  std::string_view rest = url.substr(5);  // after "file:"
  if (!rest.starts_with("/")) return std::unexpected(invalid("URI is not hierarchical: " + std::string(url)));
  if (rest.starts_with("//")) {
    const std::size_t end = rest.find_first_of("/?#", 2);
    const std::string_view authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    if (!authority.empty()) return std::unexpected(invalid("URI has an authority component: " + std::string(url)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (rest.find('#') != std::string_view::npos) return std::unexpected(invalid("URI has a fragment component: " + std::string(url)));
  if (rest.find('?') != std::string_view::npos) return std::unexpected(invalid("URI has a query component: " + std::string(url)));
  if (rest.empty()) return std::unexpected(invalid("URI path component is empty: " + std::string(url)));
  // As a file name: repeated separators collapse (in place, where there are any) and a
  // trailing one goes.
  std::string path = percentDecode(rest);
  if (path.find("//") != std::string::npos) {
    std::size_t kept = 0;
    for (const char c : path) {
      if (c == '/' && kept > 0 && path[kept - 1] == '/') continue;
      path[kept++] = c;
    }
    path.resize(kept);
  }
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.find('\0') != std::string::npos) return std::unexpected(invalid("Nul character not allowed: " + std::string(url)));
  return fs::path(std::move(path));
}

// The local file that a "file:/" URL names, used in place; a URL of invalid syntax names
// the raw text after "file://" (with a third slash) or "file:".
[[nodiscard]] std::expected<fs::path, LocalFileError> fileUrlPath(std::string_view url) {
  if (isUriSyntax(url)) return fileUriPathOfValidSyntax(url);
  std::string path(url.starts_with("file:///") ? url.substr(7) : url.substr(5));
  if (path.find('\0') != std::string::npos) return std::unexpected(invalid("Nul character not allowed: " + std::string(url)));
  return fs::path(path);
}

// The user information of a URL's authority holds a password.
bool holdsPassword(std::string_view rest) {
  if (!rest.starts_with("//")) return false;
  const std::size_t end = rest.find_first_of("/?#", 2);
  const std::string_view authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
  const std::size_t at = authority.rfind('@');
  return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

struct LockTable {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
};
LockTable& lockTable() {
  static os::NeverDestroyed<LockTable> t;
  return *t;
}

// Structure lock files this process holds, by device and inode, so that a second opening
// through another root text fails at once instead of waiting on ourselves.
struct HeldFiles {
  std::mutex mutex;
  std::set<std::pair<dev_t, ino_t>> held;
};
HeldFiles& heldFiles() {
  static os::NeverDestroyed<HeldFiles> h;
  return *h;
}

StructureLockError lockError(bool retryable, int err, const std::string& what, const fs::path& file) {
  const std::error_code code(err, std::generic_category());
  return StructureLockError{retryable, code, what + " " + file.string() + ": " + code.message()};
}

[[nodiscard]] std::expected<void, StructureLockError> attemptOnce(const fs::path& root, const std::function<void()>& task,
                                                    const StructureLockSettings& settings) {
  std::lock_guard inProcess(CachePath::lockFor(root));
  if (auto made = Util::createDirectories(root); !made) {
    return std::unexpected(
        StructureLockError{false, made.error().code(), Util::folderFailure("the cache folder", root, made.error().code())});
  }
  const fs::path lockPath = root / ".structure.lock";
  const bool retryable = !settings.throwExceptions;
  for (;;) {
    const int fd = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(lockError(retryable, errno, "cannot open structure lock file", lockPath));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(lockError(false, err, "cannot inspect structure lock file", lockPath));
    }
    const std::pair<dev_t, ino_t> id{opened.st_dev, opened.st_ino};
    {
      std::lock_guard held(heldFiles().mutex);
      if (heldFiles().held.contains(id)) {
        ::close(fd);
        return std::unexpected(StructureLockError{retryable, std::make_error_code(std::errc::resource_deadlock_would_occur),
                                                  "structure lock " + lockPath.string() + " already held by this process"});
      }
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int rc;
    do {
      rc = ::fcntl(fd, F_OFD_SETLKW, &fl);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(lockError(false, err, "cannot lock structure lock file", lockPath));
    }
    // Another process may have deleted the file we waited on and made a new one: then our
    // lock excludes nobody, and we start over on the file that the name names now.
    struct stat named {};
    if (::lstat(lockPath.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
      ::close(fd);
      continue;
    }
    {
      std::lock_guard held(heldFiles().mutex);
      heldFiles().held.insert(id);
    }
    struct Release {
      int fd;
      const fs::path& path;
      std::pair<dev_t, ino_t> id;
      ~Release() {
        // Deleted while still locked, so that a waiter on this file sees it gone.
        ::unlink(path.c_str());
        {
          std::lock_guard held(heldFiles().mutex);
          heldFiles().held.erase(id);
        }
        struct flock un {};
        un.l_type = F_UNLCK;
        un.l_whence = SEEK_SET;
        ::fcntl(fd, F_OFD_SETLK, &un);
        ::close(fd);
      }
    } release{fd, lockPath, id};
    task();
    return {};
  }
}

}  // namespace

StructureLockSettings StructureLockSettings::from(const std::optional<std::string>& count,
                                                  const std::optional<std::string>& delay,
                                                  const std::optional<std::string>& multiplier,
                                                  const std::optional<std::string>& throwExceptions) {
  StructureLockSettings s;
  if (count) s.maxAttemptCount = decodeInteger<std::int32_t>(*count).value_or(5);
  if (delay) s.initialRetryDelayMs = decodeInteger<std::int64_t>(*delay).value_or(10);
  if (multiplier) s.retryDelayMultiplier = parseJavaDouble(*multiplier).value_or(2.0);
  s.throwExceptions = throwExceptions && util::ascii::equalsIgnoreCase(*throwExceptions, "true");
  return s;
}

const StructureLockSettings& StructureLockSettings::current() {
  static const os::NeverDestroyed<StructureLockSettings> settings([] {
    using util::SystemProperties;
    return from(SystemProperties::get("pelorand.structure-lock-retry-count"),
                SystemProperties::get("pelorand.structure-lock-retry-initial-delay-ms"),
                SystemProperties::get("pelorand.structure-lock-retry-multiplier"),
                SystemProperties::get("pelorand.cache.throw-exceptions"));
  }());
  return *settings;
}

std::expected<fs::path, LocalFileError> CachePath::fileUriToPath(std::string_view uri) {
  if (!uri.starts_with("file:")) return std::unexpected(invalid("URI scheme is not \"file\": " + std::string(uri)));
  return strictFileUriPath(uri);
}

std::string CachePath::escape(std::string_view text) {
  static constexpr std::u16string_view special = u" %$&+,:;=?@<>#";
  auto digit = [](unsigned v) { return static_cast<char>(v < 10 ? 48 + v : 55 + v); };
  if (isAscii(text)) {
    // ASCII is its own UTF-16: escape on the bytes themselves.
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
      if (special.find(static_cast<char16_t>(c)) != std::u16string_view::npos) {
        out += '%';
        out += digit(static_cast<unsigned char>(c) >> 4);
        out += digit(static_cast<unsigned char>(c) & 15u);
      } else {
        out += c;
      }
    }
    return out;
  }
  // Above one byte the "digit" of a unit's high part is whatever unit the sum gives.
  auto digit16 = [](unsigned v) { return static_cast<char16_t>(v < 10 ? 48 + v : 55 + v); };
  const std::u16string units = version::detail::toUtf16(text);
  std::u16string out;
  out.reserve(units.size());
  for (char16_t c : units) {
    if (c > 128 || special.find(c) != std::u16string_view::npos) {
      out += u'%';
      out += digit16(static_cast<unsigned>(c) >> 4);
      out += digit16(static_cast<unsigned>(c) & 15u);
    } else {
      out += c;
    }
  }
  return version::detail::toUtf8(out);
}

std::expected<fs::path, LocalFileError> CachePath::localFile(std::string_view url, const fs::path& root,
                                                             const std::optional<std::string>& user,
                                                             bool localArtifactsShouldBeCached) {
  // A local file is its own path already: no round trip through text.
  if (url.starts_with("file:/") && !localArtifactsShouldBeCached) return fileUrlPath(url);
  auto text = localFileText(url, root, user, localArtifactsShouldBeCached);
  if (!text) return std::unexpected(std::move(text.error()));
  return fs::path(std::move(*text));
}

std::expected<std::string, LocalFileError> CachePath::localFileText(std::string_view url, const fs::path& root,
                                                                    const std::optional<std::string>& user,
                                                                    bool localArtifactsShouldBeCached) {
  if (url.starts_with("file:/") && !localArtifactsShouldBeCached) {
    auto path = fileUrlPath(url);
    if (!path) return std::unexpected(std::move(path.error()));
    return path->native();
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return std::unexpected(malformed("No protocol found in URL " + std::string(url)));
  }
  const std::string_view protocol = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 1);
  if (holdsPassword(rest)) {
    return std::unexpected(invalid("URL " + core::Artifact::maskUserInfo(url) +
                                   " holds a password in its user information; give credentials apart"));
  }
  if (rest.starts_with("///")) {
    rest.remove_prefix(3);
  } else if (rest.starts_with("/")) {
    rest.remove_prefix(1);
  } else {
    return std::unexpected(malformed("URL " + std::string(url) + " doesn't contain an absolute path"));
  }
  // A URL of a folder names its ".directory" file, looked at before the extra leading
  // separators go (a path of separators only names the ".directory" right under the host).
  const bool folder = rest.ends_with('/');
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  // Built in one buffer of the final size: the URL's path after its protocol and user.
  std::string text;
  text.reserve(protocol.size() + 1 + (user ? user->size() + 1 : 0) + rest.size() + 10);
  text += protocol;
  text += '/';
  if (user) {
    text += *user;
    text += '@';
  }
  text += rest;
  if (folder) text += ".directory";
  const std::string escaped = escape(text);
  if (escaped.find('\0') != std::string::npos) {
    return std::unexpected(invalid("Nul character not allowed: " + std::string(url)));
  }
  // Joined as text and parsed once: appending segment by segment parses the path each time.
  const std::string& base = normalRoot(root);
  std::string result;
  result.reserve(base.size() + 1 + escaped.size());
  result += base;
  std::size_t pos = 0;
  while (pos <= escaped.size()) {
    std::size_t end = escaped.find('/', pos);
    if (end == std::string::npos) end = escaped.size();
    const std::string_view segment = std::string_view(escaped).substr(pos, end - pos);
    if (segment == "." || segment == "..") {
      return std::unexpected(invalid(std::string(url) + " contains at least one redundant path element"));
    }
    if (!segment.empty()) {
      if (!result.empty() && result.back() != '/') result += '/';
      result += segment;
    }
    pos = end + 1;
  }
  return result;
}

fs::path CachePath::lockFile(const fs::path& file) { return file.parent_path() / (file.filename().string() + ".lock"); }

fs::path CachePath::temporaryFile(const fs::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".part");
}

std::mutex& CachePath::lockFor(const fs::path& path) {
  std::string name = "pelorand-jvm-lock-" + path.string();
  LockTable& table = lockTable();
  std::lock_guard guard(table.mutex);
  auto it = table.locks.find(name);
  if (it == table.locks.end()) it = table.locks.emplace(std::move(name), std::make_unique<std::mutex>()).first;
  return *it->second;
}

std::string CachePath::auxiliaryFilePrefix(const fs::path& file) { return "." + file.filename().string() + "__"; }

fs::path CachePath::auxiliaryFile(const fs::path& file, std::string_view key) {
  return fs::path(auxiliaryFileText(file.native(), key));
}

std::string CachePath::keySuffix(std::string_view key) {
  std::string lowered;
  if (isAscii(key)) {
    lowered.reserve(key.size());
    for (char c : key) {
      if (c != '-') lowered += c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
  } else {
    lowered = version::detail::lowerCase(version::detail::toUtf16(key));
    std::erase(lowered, '-');
  }
  return lowered;
}

std::string CachePath::auxiliaryFileText(std::string_view file, std::string_view key) {
  const std::string lowered = keySuffix(key);
  // Beside the file, by its text: a cache path holds no "." or doubled separator, and
  // taking the path apart and joining it again would parse it twice.
  const std::size_t slash = file.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::string out;
  out.reserve(file.size() + lowered.size() + 4);
  out.append(file.substr(0, nameStart));
  out += '.';
  out.append(file.substr(nameStart));
  out += "__";
  out += lowered;
  return out;
}

void CachePath::clearAuxiliaryFiles(const fs::path& file) {
  const std::string prefix = auxiliaryFilePrefix(file);
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  // The folder's entries read straight from its descriptor, and the doomed ones deleted
  // through it: a download clears these once per file, and a directory stream would cost
  // three more system calls (and each deletion a walk of the whole path) every time.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> doomed;
  alignas(8) std::array<char, 32768> buffer;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
      const std::string_view name(entry->d_name);
      if (name != "." && name != ".." && name.starts_with(prefix)) doomed.emplace_back(name);
      at += entry->d_reclen;
    }
  }
  // Deleted like std::filesystem::remove would: a file, or else an empty folder.
  for (const auto& name : doomed) {
    if (::unlinkat(fd, name.c_str(), 0) != 0 && errno == EISDIR) ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  ::close(fd);
}

std::expected<void, StructureLockError> CachePath::lockedRun(const fs::path& root, const std::function<void()>& task,
                                                             bool retry, const StructureLockSettings& settings) {
  if (retry) {
    std::int64_t delay = settings.initialRetryDelayMs;
    for (std::int32_t k = 1; k < settings.maxAttemptCount; ++k) {
      auto attempt = attemptOnce(root, task, settings);
      if (attempt || !attempt.error().retryable) return attempt;
      if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      const double next = static_cast<double>(delay) * settings.retryDelayMultiplier;
      if (std::isnan(next)) delay = 0;
      else if (next >= 9.2e18) delay = std::numeric_limits<std::int64_t>::max();
      else if (next <= -9.2e18) delay = std::numeric_limits<std::int64_t>::min();
      else delay = static_cast<std::int64_t>(next);
    }
  }
  return attemptOnce(root, task, settings);
}

}  // namespace pelorand::paths
