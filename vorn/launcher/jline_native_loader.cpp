/*
 * Chooses a per-user cache path from the environment, the OS and the CPU, and puts the compiled-in
 * library there when no file exists yet. initJLineNative checks a flag and hands over to
 * doInitJLineNative, which locks, builds a loader, unpacks if needed and then sets the two system
 * properties. The lock covers the threads of one process; between processes, a uniquely named
 * temporary file and a rename keep a half-written library from appearing under the final name.
 */
#include "vorn/launcher/jline_native_loader.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "pelorand/util/props/system_properties.h"
#include "vorn/client/versions.h"
#include "pelorand/os/file_io.h"
#include "vorn/constants/util.h"

#if defined(VORN_HAVE_JLINENATIVE_LINUX_X86_64)
extern const unsigned char vorn_jlinenative_linux_x86_64[];
extern const std::size_t vorn_jlinenative_linux_x86_64_size;
#endif

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;
using pelorand::util::SystemProperties;

// Becomes true only after both properties are set, so a failed attempt leaves it false and the
// next call tries again.
std::atomic<bool> initialized{false};
std::mutex initLock;

bool isWindows() { return constants::Util::lowerCaseOsName().starts_with("windows"); }

// The terminal library's name for the running system: OS folder "/" CPU folder.
std::string osAndCpuFolder() {
  utsname u{};
  std::string os = "Linux", cpu = "x86_64";
  if (::uname(&u) == 0) {
    const std::string_view sys = u.sysname, machine = u.machine;
    os = sys == "Darwin" ? "Mac" : sys.starts_with("MINGW") || sys.starts_with("CYGWIN") ? "Windows" : std::string(sys);
    if (machine == "x86_64" || machine == "amd64") {
      cpu = "x86_64";
    } else if (machine == "aarch64" || machine == "arm64") {
      cpu = "arm64";
    } else if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") {
      cpu = "x86";
    } else {
      cpu = machine;
    }
  }
  return os + "/" + cpu;
}

std::string libraryFileName() {
  const std::string os = osAndCpuFolder().substr(0, osAndCpuFolder().find('/'));
  if (os == "Windows") return "jlinenative.dll";
  if (os == "Mac") return "libjlinenative.jnilib";
  return "libjlinenative.so";
}

fs::path baseFolder() {
  if (isWindows()) {
    const char* profile = std::getenv("UserProfile");
    return fs::path(profile != nullptr ? profile : "") / ".vorn/cache/";
  }
  // A relative XDG_CACHE_HOME is invalid and ignored, as the base-directory rules say: the
  // build tool's JVMs run in another folder and could not resolve it.
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && *xdg == '/') return fs::path(xdg) / "vorn";
  const fs::path home(SystemProperties::get("user.home").value_or(""));
  if (!home.is_absolute()) {
    throw std::runtime_error("Cannot choose a folder for the terminal helper library: XDG_CACHE_HOME is " +
                             std::string(xdg == nullptr || *xdg == '\0' ? "unset" : "not an absolute path") +
                             " and the home folder \"" + home.string() + "\" is not an absolute path either");
  }
  return home / ".cache" / "vorn";
}

std::string randomUuid() {
  unsigned char b[16];
  for (int i = 0; i < 16; i += 4) {
    unsigned r = pelorand::os::randomU32();
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
  // Marks the bytes as a version 4 UUID: the upper half of byte 6 becomes 4 and the top two bits
  // of byte 8 become binary 10, so 0xAB turns into 0x4B and 0xFF into 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

// The outer message names the final path, while the nested cause names the path whose operation
// failed, which may be the folder or the temporary file.
[[noreturn]] void failUnpacking(const fs::path& target, std::error_code ec, const fs::path& involved) {
  try {
    throw fs::filesystem_error("cannot unpack the terminal helper library", involved, ec);
  } catch (...) {
    std::throw_with_nested(std::runtime_error("Failed to unpack the terminal helper library to " + target.string()));
  }
}

// Deletes the temporary file on every way out, ignoring a failure to do so.
struct RemoveOnExit {
  const fs::path& path;
  ~RemoveOnExit() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

// Removes the temporary files "<library file>-<uuid>" of unpackers killed before their
// rename, when older than an hour (a younger one may belong to an unpacking under way).
void removeLeftoverUnpackings(const fs::path& target) {
  const std::string prefix = target.filename().string() + "-";
  // 32 hexadecimal digits and 4 hyphens, as randomUuid writes them.
  constexpr std::size_t kUuidLength = 36;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (const fs::directory_entry& entry : fs::directory_iterator(target.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kUuidLength) continue;
    const std::string_view uuid = std::string_view(name).substr(prefix.size());
    const bool uuidShaped = std::all_of(uuid.begin(), uuid.end(), [](char c) {
      return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    // is_regular_file follows links, so a link to a regular file has to be excluded separately.
    if (!uuidShaped || !entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const auto modified = fs::last_write_time(entry.path(), ec);
    // On failure last_write_time returns the smallest time, which must not be taken for a great
    // age, so `ec` is tested first.
    if (!ec && now - modified > std::chrono::hours(1)) fs::remove(entry.path(), ec);
  }
}

}  // namespace

// Each path builds on the member before it, so the declaration order in the class matters. On
// Linux x86_64, version 3.29.0 with XDG_CACHE_HOME at /xdg gives
// /xdg/vorn/jline/3.29.0/Linux/x86_64/libjlinenative.so. Throws when baseFolder finds no absolute
// folder to use.
JLineNativeLoader::JLineNativeLoader(std::string jlineNativeVersion)
    : jlineNativeVersion_(std::move(jlineNativeVersion)),
      vornJLineNativeDir_(baseFolder() / ("jline/" + jlineNativeVersion_)),
      vornJLineNativeLibLocation_(vornJLineNativeDir_ / osAndCpuFolder() / libraryFileName()) {}

std::string JLineNativeLoader::jlineNativeLibResourcePath() {
  return "org/jline/nativ/" + osAndCpuFolder() + "/" + libraryFileName();
}

// The span points into static data and stays valid for the life of the process.
std::optional<std::span<const unsigned char>> JLineNativeLoader::resource(std::string_view path) {
#if defined(VORN_HAVE_JLINENATIVE_LINUX_X86_64)
  if (path == "org/jline/nativ/Linux/x86_64/libjlinenative.so") {
    return std::span<const unsigned char>(vorn_jlinenative_linux_x86_64, vorn_jlinenative_linux_x86_64_size);
  }
#endif
  (void)path;
  return std::nullopt;
}

// Tests presence only, not content, which is why loadSlow gives the file its final name only once
// it is complete. A failed check counts as absent.
bool JLineNativeLoader::tryLoadFast() const {
  std::error_code ec;
  return fs::exists(vornJLineNativeLibLocation_, ec);
}

void JLineNativeLoader::loadSlow() const {
  const fs::path& target = vornJLineNativeLibLocation_;
  const std::string resourcePath = jlineNativeLibResourcePath();
  const auto bytes = resource(resourcePath);
  if (!bytes) {
    throw std::runtime_error("This vorn launcher carries no terminal helper library for this system (" + resourcePath +
                             ")");
  }
  // In the target's own folder, so that the rename stays within one file system.
  const fs::path temp = target.parent_path() / (target.filename().string() + "-" + randomUuid());
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) failUnpacking(target, ec, target.parent_path());
  removeLeftoverUnpackings(target);

  // Set up before the write so that a partly written file is removed too; after a successful
  // rename nothing is left under this name.
  RemoveOnExit cleanup{temp};
  auto written = pelorand::os::writeFile(
      temp, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!written) failUnpacking(target, written.error().code, temp);
  // Without this look, rename would replace a file that another process may already have in use.
  if (fs::exists(target, ec)) return;  // another launcher finished first
  if (::rename(temp.c_str(), target.c_str()) == 0) return;
  // Saved at once, because the later calls may change errno.
  const int err = errno;
  if (err == EEXIST || err == ENOTEMPTY) return;
  if ((err == EACCES || err == EPERM) && fs::exists(target, ec)) return;
  failUnpacking(target, std::error_code(err, std::generic_category()), target);
}

void JLineNativeLoader::initJLineNative() {
  if (initialized.load(std::memory_order_acquire)) return;
  doInitJLineNative();
}

void JLineNativeLoader::doInitJLineNative() {
  std::lock_guard lock(initLock);
  // A thread that waited for the lock may find the work done by the one before it.
  if (initialized.load(std::memory_order_acquire)) return;
  JLineNativeLoader loader(client::Versions::jlineNativeVersion());
  if (!loader.tryLoadFast()) loader.loadSlow();
  SystemProperties::set("library.jline.path", loader.vornJLineNativeDir().string());
  SystemProperties::set("library.jline.name", loader.vornJLineNativeLibLocation().filename().string());
  // The release store pairs with the acquire load in initJLineNative, so a caller that sees true
  // also sees the work done before it.
  initialized.store(true, std::memory_order_release);
}

}  // namespace vorn::launcher
