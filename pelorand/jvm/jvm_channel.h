// Where a JVM index comes from (`JvmChannel::FromModule`, `FromUrl`, `FromFile`), and the
// platform the process runs on named in the index's vocabulary: OS "windows", "linux",
// "linux-musl", "darwin"; architecture "amd64", "arm64", "arm".
//
// The platform is detected once per process (`currentOs`, `currentArchitecture`), from the
// system properties "os.name" and "os.arch" and, on Linux, a musl C library probe of at most
// two short processes and two folder listings. The pure steps (`osFromName`,
// `architectureFromName`, `detectMusl`) are public so that they can be run on other names
// and folders.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pelorand/core/module.h"
#include "pelorand/util/record/record.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::jvm {

// The organization the per-platform index modules ("index-" + os + "-" + arch) live under.
inline constexpr std::string_view kJvmIndexOrganization = "io.github.pelorand.jvm";

// What the musl probe looks at: the search path of its two programs (`getconf`, `ldd`) and
// the two folders it lists.
struct MuslProbeSetup {
  std::string searchPath;
  std::filesystem::path libDir = "/lib";
  std::filesystem::path sbinDir = "/usr/sbin";

  // This process's PATH and the real folders.
  static MuslProbeSetup system();
};

// Output of one probe program: standard output and error together, and its exit status.
struct ProbeResult {
  std::string output;
  int status = 0;
};

// Runs a probe program found on `searchPath` (standard input a pipe never written, standard
// error merged into the output). Nothing when the program is missing or cannot be started.
std::optional<ProbeResult> runProbe(const std::vector<std::string>& command, const std::string& searchPath);

// yes: musl; no: GNU C library; nothing: undecided. The first probe that answers decides:
// `getconf GNU_LIBC_VERSION` exiting 0 (no); `ldd --version` exiting 0 or 1 with "musl" in
// its output (yes); a name in `libDir` holding "-linux-gnu" (no) or else "libc.musl-" or
// "ld-musl-" (yes); a name in `sbinDir` holding "glibc" (no). A folder that exists but
// cannot be listed throws std::filesystem::filesystem_error.
std::optional<bool> detectMusl(const MuslProbeSetup& setup);

// The OS text for an "os.name" value, or "Unrecognized OS: " + the lower-cased name.
// `isMusl` is asked only for a Linux name.
[[nodiscard]] std::expected<std::string, std::string> osFromName(const std::optional<std::string>& osName,
                                                   const std::function<std::optional<bool>()>& isMusl);
// The architecture text for an "os.arch" value, or "Unrecognized CPU architecture: " + the
// lower-cased name.
[[nodiscard]] std::expected<std::string, std::string> architectureFromName(const std::optional<std::string>& archName);

class JvmChannel {
 public:
  // The index module published for a platform, at a version constraint.
  class FromModule : public util::record::Derive<FromModule> {
   public:
    FromModule(core::Module module, version::VersionConstraint versionConstraint)
        : module_(std::move(module)), versionConstraint_(std::move(versionConstraint)) {}
    const core::Module& module() const noexcept { return module_; }
    const version::VersionConstraint& versionConstraint() const noexcept { return versionConstraint_; }
    // Its text in messages: the module's text form.
    std::string repr() const { return module_.repr(); }

   private:
    friend util::record::Access;
    static auto recordShape() {
      return util::record::shape(
          "FromModule", util::record::field("module", &FromModule::module_),
          util::record::field("versionConstraint", &FromModule::versionConstraint_)
              .text([](const version::VersionConstraint& c) { return c.asString(); })
              .hash([](const version::VersionConstraint& c) { return util::hashing::ofString(c.asString()); }));
    }
    core::Module module_;
    version::VersionConstraint versionConstraint_;
  };

  // A full index document at a URL, downloaded through the artifact cache.
  struct FromUrl {
    std::string url;
  };

  // A full index document in a local file.
  struct FromFile {
    std::filesystem::path path;
  };

  using Channel = std::variant<FromModule, FromUrl, FromFile>;

  // Detected once per process; an unrecognised platform is a stored error text.
  [[nodiscard]] static std::expected<std::string, std::string> currentOs();
  [[nodiscard]] static std::expected<std::string, std::string> currentArchitecture();
  static std::optional<bool> isMusl();
  // The detected names; std::runtime_error carrying the error text otherwise, at every call.
  static std::string defaultOs();
  static std::string defaultArchitecture();

  static core::Module centralModule();
  static core::Module centralModule(std::string_view os, std::string_view arch);
  static FromModule module(core::Module module, std::string version);
};

}  // namespace pelorand::jvm

PELORAND_RECORD_STD_HASH(pelorand::jvm::JvmChannel::FromModule)
