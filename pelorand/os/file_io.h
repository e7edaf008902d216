// Whole-file reads and writes for the launcher's small files. Every descriptor is opened
// close-on-exec, so JVM children never inherit one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace pelorand::os {

// The whole content of a file.
[[nodiscard]] std::expected<std::string, std::error_code> readFile(const std::filesystem::path& path);

// Creates or truncates `path` and writes `content`.
[[nodiscard]] std::expected<void, std::error_code> writeFile(const std::filesystem::path& path, std::string_view content);

// Writes `content` to a fresh temporary file beside `path` and renames it into place, so a
// concurrent reader sees either the old or the new content, never a part. The temporary
// file is removed when anything fails.
[[nodiscard]] std::expected<void, std::error_code> writeFileAtomically(const std::filesystem::path& path, std::string_view content);

// A random 32-bit number for unique temporary names: a per-thread generator seeded once from
// the system's entropy source. Unpredictable enough to avoid collisions, not for secrets.
unsigned randomU32();

}  // namespace pelorand::os
