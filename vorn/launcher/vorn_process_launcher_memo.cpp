// The launcher's memo files: one small file per computed value under "vorn-launcher".
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "pelorand/os/file_io.h"
#include "vorn/constants/out_files.h"
#include "vorn/launcher/escaping.h"
#include "vorn/launcher/failure_report.h"
#include "vorn/launcher/vorn_process_launcher.h"

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;
using Lines = VornProcessLauncher::Lines;

// Pieces between "\n", without the empty pieces at the end.
std::vector<std::string_view> memoLines(std::string_view content) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = content.find('\n', pos);
    pieces.push_back(content.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

// The stored values when the file holds them for `quotedKey`; a line that does not unquote
// makes the whole file a miss, so it is recomputed and rewritten.
[[nodiscard]] std::optional<Lines> storedValues(std::string_view content, std::string_view quotedKey) {
  std::vector<std::string_view> pieces = memoLines(content);
  if (pieces.empty() || pieces.front() != quotedKey) return std::nullopt;
  Lines values;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    auto value = Escaping::unliteralize(pieces[i]);
    if (!value) return std::nullopt;
    values.push_back(std::move(*value));
  }
  return values;
}

}  // namespace

Lines VornProcessLauncher::cachedComputedValue0(std::string_view name, std::string_view key,
                                                const std::function<Lines()>& compute,
                                                const std::function<bool(const Lines&)>& valid) {
  const fs::path folder = fs::path(constants::OutFiles::out()) / constants::OutFiles::vornLauncher;
  const fs::path file = folder / name;
  const std::string quotedKey = Escaping::literalize(key, true);

  auto content = pelorand::os::readFile(file);
  if (content) {
    if (auto values = storedValues(*content, quotedKey); values && valid(*values)) return *values;
  } else if (content.error() == std::errc::is_a_directory) {
    // Not ours to delete, and no rewrite can replace it.
    throw std::runtime_error("The memo file " + fs::absolute(file).string() + " is a folder, not a file");
  } else if (content.error() != std::errc::no_such_file_or_directory &&
             content.error() != pelorand::os::FileError::notRegular) {
    // A FIFO or device there counts as a miss: the atomic rewrite below replaces it.
    throwFileSystemFailure("Cannot read the memo file", file, content.error());
  }

  Lines computed = compute();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throwFileSystemFailure("Cannot create the memo folder", folder, ec);
  // Writers killed between write and rename leave their temporary files; an hour is far
  // longer than any write takes.
  pelorand::os::removeLeftoverTemporaryFiles(folder, std::chrono::hours(1));
  std::string text = quotedKey + "\n";
  for (std::size_t i = 0; i < computed.size(); ++i) {
    if (i > 0) text += '\n';
    text += Escaping::literalize(computed[i], true);
  }
  if (auto written = pelorand::os::writeFileAtomically(file, text); !written) {
    throwFileSystemFailure("Cannot write the memo file", file, written.error().code);
  }
  return computed;
}

Lines VornProcessLauncher::cachedComputedValue(std::string_view name, std::string_view key,
                                               const std::function<Lines()>& compute) {
  return cachedComputedValue0(name, key, compute, [](const Lines&) { return true; });
}

}  // namespace vorn::launcher
