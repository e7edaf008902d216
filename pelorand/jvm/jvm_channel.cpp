/*
 * Names the platform the process runs on and builds the index module for it. The OS and
 * architecture come from system properties through pure mapping functions, and a Linux name also
 * starts a musl probe that runs programs first and lists folders only when they give no answer.
 * The static detection methods keep their results in one shared Detection under one lock: an
 * unrecognised name is kept as an error text, while a computation that throws stores nothing and
 * runs again at the next call.
 */
#include "pelorand/jvm/jvm_channel.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "pelorand/os/child_process.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/props/system_properties.h"
#include "pelorand/util/text/ascii.h"

namespace pelorand::jvm {
namespace {

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The file names of a folder's entries, following symbolic links; none when the path is not
// a folder. A folder that cannot be read throws.
std::vector<std::string> listNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

// The process-wide detection: one re-entrant lock for the three values, each stored only
// once its computation completes.
struct Detection {
  // Re-entrant because currentOs() holds it while osFromName() calls back into isMusl(), which
  // locks it again on the same thread.
  std::recursive_mutex lock;
  std::optional<std::expected<std::string, std::string>> os, arch;
  // An empty outer optional means not probed yet; an empty inner one means probed but undecided, a
  // result that is kept and not probed again.
  std::optional<std::optional<bool>> musl;
};

Detection& detection() {
  static os::NeverDestroyed<Detection> d;
  return *d;
}

}  // namespace

MuslProbeSetup MuslProbeSetup::system() {
  const char* path = std::getenv("PATH");
  return MuslProbeSetup{.searchPath = path != nullptr ? path : "/bin:/usr/bin"};
}

std::optional<ProbeResult> runProbe(const std::vector<std::string>& command, const std::string& searchPath) {
  if (command.empty()) return std::nullopt;
  const auto program = os::findOnSearchPath(command.front(), searchPath);
  if (!program) return std::nullopt;
  os::ChildSpec spec;
  spec.command = command;
  spec.command.front() = program->string();
  spec.in = os::Stdio::pipe();
  spec.out = os::Stdio::pipe();
  spec.err = os::Stdio::intoStdout();
  try {
    os::ChildProcess child = os::ChildProcess::start(spec);
    // Output is read to its end before waiting: a child that fills the pipe blocks on its write
    // and would never exit if waitFor() came first.
    std::string output = child.readAllStdout();
    const int status = child.waitFor();
    return ProbeResult{std::move(output), status};
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<bool> detectMusl(const MuslProbeSetup& setup) {
  if (auto r = runProbe({"getconf", "GNU_LIBC_VERSION"}, setup.searchPath); r && r->status == 0) return false;
  // Status 1 is accepted because musl's loader, called as ldd, prints its banner and exits with 1.
  if (auto r = runProbe({"ldd", "--version"}, setup.searchPath);
      r && (r->status == 0 || r->status == 1) && contains(r->output, "musl")) {
    return true;
  }
  const std::vector<std::string> lib = listNames(setup.libDir);
  // Directory order is unspecified, so the whole listing is searched for GNU names before a musl
  // name counts: x86_64-linux-gnu beside ld-musl-x86_64.so.1 gives false.
  for (const std::string& name : lib) {
    if (contains(name, "-linux-gnu")) return false;
  }
  for (const std::string& name : lib) {
    if (contains(name, "libc.musl-") || contains(name, "ld-musl-")) return true;
  }
  for (const std::string& name : listNames(setup.sbinDir)) {
    if (contains(name, "glibc")) return false;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> osFromName(const std::optional<std::string>& osName,
                                                   const std::function<std::optional<bool>()>& isMusl) {
  const std::string name = pelorand::util::ascii::toLower(osName.value_or(""));
  if (osName) {
    if (contains(name, "windows")) return "windows";
    // An undecided probe counts as not musl and gives "linux".
    if (contains(name, "linux")) return isMusl().value_or(false) ? "linux-musl" : "linux";
    if (contains(name, "mac")) return "darwin";
  }
  return std::unexpected("Unrecognized OS: " + name);
}

std::expected<std::string, std::string> architectureFromName(const std::optional<std::string>& archName) {
  const std::string name = pelorand::util::ascii::toLower(archName.value_or(""));
  if (archName) {
    // Whole names are compared here, not parts as for the OS, so "armv7l" does not match "arm".
    if (name == "x86_64" || name == "amd64") return "amd64";
    if (name == "aarch64") return "arm64";
    if (name == "arm") return "arm";
  }
  return std::unexpected("Unrecognized CPU architecture: " + name);
}

std::optional<bool> JvmChannel::isMusl() {
  Detection& d = detection();
  std::lock_guard guard(d.lock);
  if (!d.musl) d.musl = detectMusl(MuslProbeSetup::system());
  return *d.musl;
}

std::expected<std::string, std::string> JvmChannel::currentOs() {
  Detection& d = detection();
  std::lock_guard guard(d.lock);
  // The lock stays held during the probe, so threads that ask meanwhile wait for this result and
  // start no programs of their own.
  if (!d.os) d.os = osFromName(util::SystemProperties::get("os.name"), [] { return isMusl(); });
  return *d.os;
}

std::expected<std::string, std::string> JvmChannel::currentArchitecture() {
  Detection& d = detection();
  std::lock_guard guard(d.lock);
  if (!d.arch) d.arch = architectureFromName(util::SystemProperties::get("os.arch"));
  return *d.arch;
}

std::string JvmChannel::defaultOs() {
  auto os = currentOs();
  if (!os) throw std::runtime_error(os.error());
  return *os;
}

std::string JvmChannel::defaultArchitecture() {
  auto arch = currentArchitecture();
  if (!arch) throw std::runtime_error(arch.error());
  return *arch;
}

core::Module JvmChannel::centralModule() {
  const std::string os = defaultOs();
  const std::string arch = defaultArchitecture();
  return centralModule(os, arch);
}

core::Module JvmChannel::centralModule(std::string_view os, std::string_view arch) {
  std::string name = "index-";
  name.append(os).append("-").append(arch);
  return core::Module::apply(core::Organization(kJvmIndexOrganization), core::ModuleName(std::move(name)));
}

JvmChannel::FromModule JvmChannel::module(core::Module module, std::string version) {
  return FromModule(std::move(module), version::VersionConstraint(std::move(version)));
}

}  // namespace pelorand::jvm
