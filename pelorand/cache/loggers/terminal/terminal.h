// The terminal's size as the progress bars need it and the cursor-control sequences they
// write. `Terminal::consoleDims` measures with `tput` against the controlling terminal
// (through bash, its errors sent to /dev/tty), else assumes 80 columns and 25 lines.
// `Terminal::Ansi` writes one CSI sequence per call, without flushing.
//
//   Terminal::Ansi::up(out, 2);          // ESC [ 2 A
//   Dims d = Terminal::consoleDims();    // {100, 30} inside a 100x30 terminal
#pragma once

#include "pelorand/cache/loggers/terminal/char_writer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelorand::cache::internal {

struct Dims {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Dims&, const Dims&) = default;
};

struct Terminal {
  // Runs a shell command text; its standard output when it exits with 0, else nothing.
  using Runner = std::function<std::optional<std::string>(const std::string& command)>;

  // "/usr/bin/tput" when that file exists, else the bare "tput"; decided once.
  static const std::string& pathedTput();
  // Whether /dev/tty exists; decided once.
  static bool ttyAvailable0();
  static constexpr bool isWindows() { return false; }

  // The command text that asks tput for one value: `tput cols 2> /dev/tty`.
  static std::string tputCommand(std::string_view tput, std::string_view name);
  // Trims characters up to U+0020 at both ends and reads a decimal 32-bit integer.
  static std::optional<std::int32_t> parseValue(std::string_view output);

  // Measured through tput: "cols", then "lines"; absent when either gives nothing.
  static std::optional<Dims> consoleDimsFromTty(bool ttyAvailable, std::string_view tput, const Runner& run);
  static std::optional<Dims> consoleDimsFromTty();
  // The Windows console's size; absent elsewhere.
  static std::optional<Dims> windowsConsoleDims() { return std::nullopt; }
  // Always an answer: measured, or 80 x 25.
  static Dims consoleDims();

  // The real runner: bash -c command, standard input closed, its standard error discarded.
  static std::optional<std::string> runShell(const std::string& command);
  // Replaces the process's runner (a test seam, e.g. to count tput runs); returns the old one.
  static Runner setRunner(Runner runner);

  struct Ansi {
    static std::string sequence(std::int32_t n, char c);
    static void control(CharWriter& out, std::int32_t n, char c) { out.write(sequence(n, c)); }
    static void up(CharWriter& out, std::int32_t n) { control(out, n, 'A'); }
    static void down(CharWriter& out, std::int32_t n) { control(out, n, 'B'); }
    static void left(CharWriter& out, std::int32_t n) { control(out, n, 'D'); }
    static void clearLine(CharWriter& out, std::int32_t n) { control(out, n, 'K'); }
  };
};

}  // namespace pelorand::cache::internal
