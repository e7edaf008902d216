// The thin layer over the Windows native helper library: console size, user environment
// variables and known folders. Nothing calls it off Windows; its logic is plain code over
// a `NativeApi`, so that a fake one can stand in where the library cannot be loaded.
//
//   NativeApi::set(std::make_shared<MyApi>());
//   auto size = WindowsAnsiTerminal::terminalSize();  // TerminalSize or NativeError
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorand::paths {

using Bytes = std::vector<std::uint8_t>;

// A failure of the native layer, by kind, with its message.
struct NativeError {
  enum class Kind { Io, Runtime, NumberFormat, Index };
  Kind kind;
  std::string text;
  const std::string& message() const { return text; }
  friend bool operator==(const NativeError&, const NativeError&) = default;
};

struct TerminalSize {
  std::int32_t width;
  std::int32_t height;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
  std::string toString() const;
};

// The library's functions, each the native function of the same name with "Native" appended.
class NativeApi {
 public:
  virtual ~NativeApi() = default;
  virtual std::string terminalSize() = 0;
  virtual std::optional<Bytes> GetUserEnvironmentVariable(const Bytes& key) = 0;
  virtual std::string GetKnownFolderPath(const std::string& id) = 0;
  virtual std::optional<Bytes> SetUserEnvironmentVariable(const Bytes& key, const Bytes& value) = 0;
  virtual std::optional<Bytes> DeleteUserEnvironmentVariable(const Bytes& key) = 0;
  virtual std::string GetModuleFileName() = 0;
  virtual std::string enableAnsiOutput() = 0;

  // The stored instance, found on first use after loading the library.
  [[nodiscard]] static std::expected<std::shared_ptr<NativeApi>, NativeError> get();
  static void set(std::shared_ptr<NativeApi> api);
};

class LoadWindowsLibrary {
 public:
  static constexpr std::string_view baseName = "pelorand-jniutils-1";
  static std::string fileName() { return std::string(baseName) + ".dll"; }
  // Places the program knows the library may be, searched by file name first.
  static void setLibraryLocations(std::vector<std::filesystem::path> locations);
  // Locates and loads the library, under the loader's lock.
  [[nodiscard]] static std::expected<void, NativeError> ensureInitialized();
};

class CString {
 public:
  // UTF-8 bytes followed by one NUL byte.
  static Bytes toC(std::string_view text);
  // Every trailing NUL removed, the rest as UTF-8; absent bytes give absent text.
  static std::optional<std::string> fromC(const std::optional<Bytes>& bytes);
};

class WindowsAnsiTerminal {
 public:
  [[nodiscard]] static std::expected<TerminalSize, NativeError> terminalSize();
  // The parse of the native answer, apart from the library.
  [[nodiscard]] static std::expected<TerminalSize, NativeError> parseTerminalSize(const std::string& s);
};

class WindowsEnvironmentVariables {
 public:
  [[nodiscard]] static std::expected<std::optional<std::string>, NativeError> get(std::string_view name);
};

class WindowsKnownFolders {
 public:
  [[nodiscard]] static std::expected<std::string, NativeError> knownFolderPath(const std::string& id);
};

}  // namespace pelorand::paths
