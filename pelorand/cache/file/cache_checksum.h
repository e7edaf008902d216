// Reading a checksum file into the number it denotes: a raw binary digest of 16 or 20
// bytes, or a hexadecimal digest in one of the usual text layouts (alone on a line, before a
// file name, after "SHA1(name) =", or in blank-separated groups), in any letter case and
// with any line ends. Numbers are given in lower-case base 16 without leading zeros, so
// that two digests are equal exactly when their texts are.
//
//   auto sum = CacheChecksum::parseRawChecksum(bytes);  // "da39a3ee…" or absent
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelorand::cache {

class CacheChecksum {
 public:
  [[nodiscard]] static std::optional<std::string> parseRawChecksum(std::string_view content);
  // The bytes of a digest as a number in the same form.
  static std::string hexOfBytes(std::string_view bytes);
};

}  // namespace pelorand::cache
