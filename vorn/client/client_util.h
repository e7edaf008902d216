// Helpers the launcher shares with the daemon client: reading option files, the system
// properties that count as set by the user, the daemon's version-mismatch exit code, and the
// encoders of the handshake's wire primitives (big-endian ints, strings as an int octet count
// followed by UTF-8 octets, -1 for an absent string).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/os/environment.h"

namespace vorn::client {

class ClientUtil {
 public:
  // The daemon's exit code for "launcher and daemon versions differ": run the client again.
  static constexpr std::int32_t ExitServerCodeWhenVersionMismatch = 101;

  // The lines of an option file, interpolated with `vars`, skipping blank lines and "#"
  // comments; leading and trailing blanks of kept lines stay. A file that cannot be opened
  // gives the empty list; a reference to an unset variable throws std::invalid_argument.
  static std::vector<std::string> readOptsFileLines(const std::filesystem::path& file, const pelorand::os::EnvVars& vars);

  // The system properties whose name, up to its first ".", is none of the runtime's own
  // groups ("path", "line", "native", "sun", "os", "java", "file", "jdk", "user").
  static std::map<std::string, std::string> getUserSetProperties();

  // Each encoder appends its primitive to `out`, the octets bound for the daemon.
  static void writeInt(std::string& out, std::int32_t value);
  // The octet count of `text`'s UTF-8 form, then those octets; -1 alone when it is absent.
  // Throws std::length_error for a text longer than an int can count.
  static void writeString(std::string& out, std::optional<std::string_view> text);
  // The element count, then each element.
  static void writeArgs(const std::vector<std::string>& args, std::string& out);
  // The entry count, then key and value of each entry in the map's own order.
  template <class Map>
  static void writeMap(const Map& map, std::string& out) {
    writeInt(out, count(map.size()));
    for (const auto& [key, value] : map) {
      writeString(out, key);
      writeString(out, value);
    }
  }

 private:
  static std::int32_t count(std::size_t size);
};

}  // namespace vorn::client
