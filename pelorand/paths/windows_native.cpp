/*
 * Passes calls for the console size, user variables and known folders to the stored `NativeApi`
 * and turns its raw answers into values or `NativeError`. Each call first asks `NativeApi::get`,
 * which hands out the instance given to `set` or, without one, returns the loader's error. The
 * stored instance and the library locations are process-wide, each behind its own mutex. Text
 * crosses to the native side as NUL-terminated bytes built and read by `CString`.
 */
#include "pelorand/paths/windows_native.h"

#include <charconv>
#include <mutex>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::paths {
namespace {

// `mutex` guards `api`. Callers get their own shared pointer, so an instance in use outlives a
// `set` that replaces it.
struct Instance {
  std::mutex mutex;
  std::shared_ptr<NativeApi> api;
};
Instance& instance() {
  static os::NeverDestroyed<Instance> i;
  return *i;
}

// `mutex` guards `locations` and is held for the whole of `ensureInitialized`.
struct Loader {
  std::mutex mutex;
  std::vector<std::filesystem::path> locations;
};
Loader& loader() {
  static os::NeverDestroyed<Loader> l;
  return *l;
}

// Java's Integer.parseInt: an optional sign, then decimal digits only.
[[nodiscard]] std::expected<std::int32_t, NativeError> parseInt(const std::string& s) {
  std::int32_t v = 0;
  std::string_view text = s;
  // `from_chars` accepts a leading '-' but not a '+', so the plus is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Refuses empty text, numbers outside 32 bits and leftovers such as the ":1" of "40:1". The last
  // test is for "+-5", which would otherwise pass as -5 once the plus is gone.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || (s.size() > 1 && s[0] == '+' && s[1] == '-')) {
    return std::unexpected(NativeError{NativeError::Kind::NumberFormat, "For input string: \"" + s + "\""});
  }
  return v;
}

}  // namespace

std::string TerminalSize::toString() const {
  return "TerminalSize{width=" + std::to_string(width) + ", height=" + std::to_string(height) + "}";
}

std::expected<std::shared_ptr<NativeApi>, NativeError> NativeApi::get() {
  {
    std::lock_guard lock(instance().mutex);
    if (instance().api) return instance().api;
  }
  // The instance lock is already released here, so it is not held together with the loader's lock.
  if (auto loaded = LoadWindowsLibrary::ensureInitialized(); !loaded) return std::unexpected(loaded.error());
  // No provider is compiled in off Windows.
  return std::unexpected(NativeError{NativeError::Kind::Runtime,
                                     "No NativeApi instance available. Could not load a Service for "
                                     "class pelorand.jniutils.NativeApi or class pelorand.jniutils.LowPriorityNativeApi"});
}

// A null pointer clears the stored instance, and `get` then goes to the loader again.
void NativeApi::set(std::shared_ptr<NativeApi> api) {
  std::lock_guard lock(instance().mutex);
  instance().api = std::move(api);
}

void LoadWindowsLibrary::setLibraryLocations(std::vector<std::filesystem::path> locations) {
  std::lock_guard lock(loader().mutex);
  loader().locations = std::move(locations);
}

std::expected<void, NativeError> LoadWindowsLibrary::ensureInitialized() {
  std::lock_guard lock(loader().mutex);
  std::string target = fileName();
  for (const auto& location : loader().locations) {
    // Only the file name is compared, and the first match wins; its absolute path then replaces
    // the bare name in the error text.
    if (std::filesystem::absolute(location).filename() == target) {
      target = std::filesystem::absolute(location).string();
      break;
    }
  }
  // Windows libraries cannot be loaded into this process.
  return std::unexpected(NativeError{NativeError::Kind::Runtime, "Cannot load native library " + target +
                                                                      ": not a library of this system"});
}

Bytes CString::toC(std::string_view text) {
  Bytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// NULs inside the text are kept. Bytes that are all NUL give an empty string, not an absent one.
std::optional<std::string> CString::fromC(const std::optional<Bytes>& bytes) {
  if (!bytes) return std::nullopt;
  std::size_t n = bytes->size();
  while (n > 0 && (*bytes)[n - 1] == 0) --n;
  return std::string(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(n));
}

std::expected<TerminalSize, NativeError> WindowsAnsiTerminal::parseTerminalSize(const std::string& s) {
  // Must come before the search for a colon, since "error:" contains one and would be split with
  // "error" as the width.
  if (s.starts_with("error:")) {
    return std::unexpected(NativeError{NativeError::Kind::Io, "Error getting terminal size: " + s.substr(6)});
  }
  const auto colon = s.find(':');
  if (colon == std::string::npos) {
    return std::unexpected(NativeError{NativeError::Kind::Runtime, "Unexpected output from native method: '" + s + "'"});
  }
  // Splits at the first colon, so "120:40:1" gives the width 120 and then fails on the height
  // "40:1".
  auto width = parseInt(s.substr(0, colon));
  if (!width) return std::unexpected(width.error());
  auto height = parseInt(s.substr(colon + 1));
  if (!height) return std::unexpected(height.error());
  return TerminalSize{*width, *height};
}

std::expected<TerminalSize, NativeError> WindowsAnsiTerminal::terminalSize() {
  auto api = NativeApi::get();
  if (!api) return std::unexpected(api.error());
  return parseTerminalSize((*api)->terminalSize());
}

// The answer's first character is a tag: 'E' marks an error text, otherwise the rest is the value,
// so "Vabc" gives "abc". Absent bytes mean that the variable is not set, which is a success
// without a value.
std::expected<std::optional<std::string>, NativeError> WindowsEnvironmentVariables::get(std::string_view name) {
  auto api = NativeApi::get();
  if (!api) return std::unexpected(api.error());
  auto r = CString::fromC((*api)->GetUserEnvironmentVariable(CString::toC(name)));
  if (!r) return std::optional<std::string>();
  // Without a tag there is nothing to cut off: `substr(1)` on an empty string would throw.
  if (r->empty()) {
    return std::unexpected(NativeError{NativeError::Kind::Index, "begin 1, end 0, length 0"});
  }
  if ((*r)[0] == 'E') {
    return std::unexpected(
        NativeError{NativeError::Kind::Io, "Error getting user environment variable " + std::string(name) + ": " + r->substr(1)});
  }
  return std::optional<std::string>(r->substr(1));
}

std::expected<std::string, NativeError> WindowsKnownFolders::knownFolderPath(const std::string& id) {
  auto api = NativeApi::get();
  if (!api) return std::unexpected(api.error());
  return (*api)->GetKnownFolderPath(id);
}

}  // namespace pelorand::paths
