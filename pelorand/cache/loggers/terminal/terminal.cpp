/*
 * Finds the terminal's size by running tput through a replaceable runner, and formats
 * cursor-control sequences. The size lookup falls through from the tty measurement to the Windows
 * one and then to a fixed size. A missing /dev/tty, a failed command or unreadable output becomes
 * an empty optional, so no half-measured size reaches the caller. The runner is state shared by
 * the whole process and is reached under one mutex.
 */
#include "pelorand/cache/loggers/terminal/terminal.h"

#include "pelorand/os/child_process.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/text/ascii.h"

#include <charconv>
#include <filesystem>
#include <mutex>
#include <utility>

namespace pelorand::cache::internal {
namespace {

// Guards the slot that currentRunner returns; hold it for every read or replacement of that slot.
std::mutex runnerLock;

Terminal::Runner& currentRunner() {
  static os::NeverDestroyed<Terminal::Runner> runner(&Terminal::runShell);
  return *runner;
}

bool fileExists(const char* path) {
  // The error_code overload reports a failed lookup as false instead of throwing.
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

}  // namespace

const std::string& Terminal::pathedTput() {
  static const os::NeverDestroyed<std::string> tput(fileExists("/usr/bin/tput") ? "/usr/bin/tput" : "tput");
  return *tput;
}

bool Terminal::ttyAvailable0() {
  static const bool available = fileExists("/dev/tty");
  return available;
}

std::string Terminal::tputCommand(std::string_view tput, std::string_view name) {
  std::string command(tput);
  command += ' ';
  command += name;
  command += " 2> /dev/tty";
  return command;
}

std::optional<std::int32_t> Terminal::parseValue(std::string_view output) {
  output = util::ascii::trimSpaceAndControls(output);
  // std::from_chars takes a minus sign but no plus, so one plus is removed by hand: "+12" reads as
  // 12. Without the check for a following minus, "+-1" would be accepted as -1.
  if (!output.empty() && output.front() == '+') {
    output.remove_prefix(1);
    if (!output.empty() && output.front() == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(output.data(), output.data() + output.size(), value);
  // The whole text must be consumed: "12x" stops at the x, and 2147483648 is out of range.
  if (error != std::errc() || end != output.data() + output.size()) return std::nullopt;
  return value;
}

std::optional<Dims> Terminal::consoleDimsFromTty(bool ttyAvailable, std::string_view tput, const Runner& run) {
  if (!ttyAvailable) return std::nullopt;
  auto ask = [&](std::string_view name) -> std::optional<std::int32_t> {
    auto output = run(tputCommand(tput, name));
    if (!output) return std::nullopt;
    return parseValue(*output);
  };
  auto cols = ask("cols");
  if (!cols) return std::nullopt;
  auto lines = ask("lines");
  if (!lines) return std::nullopt;
  return Dims{*cols, *lines};
}

std::optional<Dims> Terminal::consoleDimsFromTty() {
  Runner run;
  {
    // The runner is copied under the lock and called after its release, so a slow command does not
    // hold up setRunner.
    std::lock_guard lock(runnerLock);
    run = currentRunner();
  }
  return consoleDimsFromTty(ttyAvailable0(), pathedTput(), run);
}

Dims Terminal::consoleDims() {
  if (auto dims = consoleDimsFromTty()) return *dims;
  if (auto dims = windowsConsoleDims()) return *dims;
  return Dims{80, 25};
}

std::optional<std::string> Terminal::runShell(const std::string& command) {
  try {
    os::ChildSpec spec;
    spec.command = {"bash", "-c", command};
    spec.in = os::Stdio::null();
    spec.out = os::Stdio::pipe();
    spec.err = os::Stdio::null();
    auto child = os::ChildProcess::start(spec);
    // Read to the end before waiting: a child blocked on a full pipe would never exit.
    std::string output = child.readAllStdout();
    if (child.waitFor() != 0) return std::nullopt;
    return output;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Terminal::Runner Terminal::setRunner(Runner runner) {
  std::lock_guard lock(runnerLock);
  return std::exchange(currentRunner(), std::move(runner));
}

std::string Terminal::Ansi::sequence(std::int32_t n, char c) {
  std::string text = "\x1b[";
  text += std::to_string(n);
  text += c;
  return text;
}

}  // namespace pelorand::cache::internal
