/*
 * Keeps the properties in one process-wide table behind a shared mutex: lookups share the lock,
 * changes take it alone. The table starts with the platform's entries, and results are copies, so
 * they stay valid after the lock is released. The user name is added on demand, with
 * `userNamePending` telling whether that is still to be done. Functions that may need it call
 * `addPendingUserName` before taking their own lock.
 */
#include "pelorand/util/props/system_properties.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::util {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// An empty `HOME` counts as unset and leads on to the password database.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "?";
}

std::string userName() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  if (const char* user = std::getenv("USER"); user != nullptr) return user;
  return "?";
}

Table platformEntries() {
  Table t;
  utsname u{};
  const bool haveUname = ::uname(&u) == 0;
  t["os.name"] = haveUname ? u.sysname : "Linux";
  t["os.version"] = haveUname ? u.release : "Unknown";
  // Only "x86_64" is renamed; other machine names pass through as the kernel gives them.
  t["os.arch"] = haveUname && std::string_view(u.machine) == "x86_64" ? "amd64" : (haveUname ? u.machine : "unknown");
  t["file.separator"] = "/";
  t["path.separator"] = ":";
  t["line.separator"] = "\n";
  t["file.encoding"] = "UTF-8";
  t["native.encoding"] = "UTF-8";
  t["user.home"] = homeFolder();
  std::error_code ec;
  // The overload with an error code does not throw, for example when the working folder has been
  // deleted.
  auto cwd = std::filesystem::current_path(ec);
  t["user.dir"] = ec ? std::string("/") : cwd.string();
  return t;
}

// "user.name" costs a lookup in the password database (the name-service configuration and
// files read, a tenth of a millisecond), which most runs never need: it enters the table
// when it is first read, unless it was set or removed before.
constexpr std::string_view kUserName = "user.name";

struct Store {
  std::shared_mutex mutex;
  Table table = platformEntries();
  bool userNamePending = true;  // guarded by `mutex`
};

Store& store() {
  static os::NeverDestroyed<Store> s;
  return *s;
}

// Call without holding the mutex, which is not recursive. The flag is tested under the exclusive
// lock, so of two threads arriving together only one does the lookup, and a value set in the
// meantime is not overwritten.
void addPendingUserName(Store& s) {
  std::unique_lock lock(s.mutex);
  if (!s.userNamePending) return;
  s.userNamePending = false;
  s.table.insert_or_assign(std::string(kUserName), userName());
}

}  // namespace

std::optional<std::string> SystemProperties::get(std::string_view name) {
  auto& s = store();
  if (name == kUserName) addPendingUserName(s);
  std::shared_lock lock(s.mutex);
  auto it = s.table.find(name);
  if (it == s.table.end()) return std::nullopt;
  return it->second;
}

void SystemProperties::set(std::string_view name, std::string_view value) {
  auto& s = store();
  std::unique_lock lock(s.mutex);
  // Without this, the next read would replace the given value with the looked-up one.
  if (name == kUserName) s.userNamePending = false;
  s.table.insert_or_assign(std::string(name), std::string(value));
}

void SystemProperties::remove(std::string_view name) {
  auto& s = store();
  std::unique_lock lock(s.mutex);
  // Needed even when the name is not in the table yet, or a later read would bring it back.
  if (name == kUserName) s.userNamePending = false;
  if (auto it = s.table.find(name); it != s.table.end()) s.table.erase(it);
}

std::map<std::string, std::string, std::less<>> SystemProperties::all() {
  auto& s = store();
  addPendingUserName(s);
  std::shared_lock lock(s.mutex);
  return s.table;
}

std::map<std::string, std::string, std::less<>> SystemProperties::matching(
    const std::function<bool(std::string_view)>& wanted) {
  auto& s = store();
  if (wanted(kUserName)) addPendingUserName(s);
  std::shared_lock lock(s.mutex);
  Table result;
  for (const auto& [name, value] : s.table) {
    // `wanted` runs under the shared lock here, so it must not call back into this class. Names
    // arrive in order, which makes the end the right hint.
    if (wanted(name)) result.emplace_hint(result.end(), name, value);
  }
  return result;
}

void SystemProperties::reset() {
  // Built before locking, so readers do not wait for the system calls. The fresh table has no user
  // name, hence the flag is raised again below.
  auto fresh = platformEntries();
  auto& s = store();
  std::unique_lock lock(s.mutex);
  s.table = std::move(fresh);
  s.userNamePending = true;
}

}  // namespace pelorand::util
