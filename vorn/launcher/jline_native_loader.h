// Unpacks the terminal helper library that the launcher carries for the running system into
// a per-user folder keyed by its version, once per process, and announces it through the
// system properties "library.jline.path" and "library.jline.name", which travel to the build
// tool's JVMs with the other user-set properties. The launcher itself asks the terminal
// directly, so it does not load the library.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn::launcher {

class JLineNativeLoader {
 public:
  explicit JLineNativeLoader(std::string jlineNativeVersion);

  // Makes the library available; returns at once after the first success.
  static void initJLineNative();
  // The work of initJLineNative, under the process-wide lock.
  static void doInitJLineNative();
  // The resource path of the library for the running system.
  static std::string jlineNativeLibResourcePath();
  // The compiled-in library bytes of a resource path, nothing when there is none.
  [[nodiscard]] static std::optional<std::span<const unsigned char>> resource(std::string_view path);

  // True when the library file is already unpacked.
  bool tryLoadFast() const;
  // Writes the library resource to vornJLineNativeLibLocation through a temporary file.
  void loadSlow() const;

  const std::string& jlineNativeVersion() const { return jlineNativeVersion_; }
  const std::filesystem::path& vornJLineNativeDir() const { return vornJLineNativeDir_; }
  const std::filesystem::path& vornJLineNativeLibLocation() const { return vornJLineNativeLibLocation_; }

 private:
  std::string jlineNativeVersion_;
  std::filesystem::path vornJLineNativeDir_;
  std::filesystem::path vornJLineNativeLibLocation_;
};

}  // namespace vorn::launcher
