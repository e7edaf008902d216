// Keeping the "terminfo" file of a run folder up to date with the launcher's terminal size.
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "pelorand/os/child_process.h"
#include "pelorand/os/file_io.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/util/text/ascii.h"
#include "vorn/constants/util.h"
#include "vorn/launcher/failure_report.h"
#include "vorn/launcher/jline_native_loader.h"
#include "vorn/launcher/vorn_process_launcher.h"

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;

// Process-wide state of the terminal-size component. It is never destroyed: detached
// terminal-size threads may still use it while the process ends.
struct TerminalState {
  // Filled by the one-time set-up: whether the terminal size can be read natively.
  pelorand::util::Lazy<bool> canUseNativeTerminal;
  std::atomic<std::shared_ptr<const std::string>> memoizedTerminalDims;
};

TerminalState& state() {
  static pelorand::os::NeverDestroyed<TerminalState> s;
  return *s;
}

struct Dims {
  int columns, rows;
};

// The window size of the terminal on standard output.
Dims nativeTerminalDims() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read the terminal size");
  }
  return {ws.ws_col, ws.ws_row};
}

// The one-time set-up, run by the first caller; one that throws is run again by the next.
bool canUseNativeTerminal() {
  TerminalState& s = state();
  return s.canUseNativeTerminal.get([&] {
    s.memoizedTerminalDims.store(nullptr);
    JLineNativeLoader::initJLineNative();
    if (!constants::Util::hasConsole()) return false;
    try {
      nativeTerminalDims();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  });
}

std::string sizeText(bool tputExists) {
  if (!constants::Util::hasConsole()) return "0 0";
  try {
    if (canUseNativeTerminal()) {
      Dims d = nativeTerminalDims();
      return std::to_string(d.columns) + " " + std::to_string(d.rows);
    }
    if (!tputExists) return "78 24";
    int columns = VornProcessLauncher::getTerminalDim("cols", true);
    int rows = VornProcessLauncher::getTerminalDim("lines", true);
    return std::to_string(columns) + " " + std::to_string(rows);
  } catch (const std::exception&) {
    return "0 0";
  }
}

// Writes "terminfo" when the size text differs from the one written last in this process,
// or always when `force` is set.
void writeDims(bool tputExists, const fs::path& runFolder, bool force) {
  auto text = std::make_shared<const std::string>(sizeText(tputExists));
  std::shared_ptr<const std::string> previous = state().memoizedTerminalDims.exchange(text);
  if (!force && previous && *previous == *text) return;
  const fs::path terminfo = runFolder / "terminfo";
  if (auto written = pelorand::os::writeFile(terminfo, *text); !written) {
    throwFileSystemFailure("Cannot write", terminfo, written.error().code);
  }
}

constexpr const char* kThreadName = "TermInfoPropagatorThread";

void propagateTerminalDims(fs::path runFolder, bool tputExists) {
  // The OS keeps 15 characters of a thread name.
  ::pthread_setname_np(::pthread_self(), std::string(kThreadName).substr(0, 15).c_str());
  // Any failure (a write into a run folder that has been deleted) ends the thread quietly.
  try {
    for (;;) {
      VornProcessLauncher::writeTerminalDims(tputExists, runFolder);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } catch (...) {
  }
}

}  // namespace

void VornProcessLauncher::ensureSetUp() { (void)canUseNativeTerminal(); }

void VornProcessLauncher::prepareVornRunFolder(const fs::path& runFolder) {
  ensureSetUp();
  const fs::path terminfo = runFolder / "terminfo";
  std::error_code ec;
  fs::remove(terminfo, ec);
  if (ec) throwFileSystemFailure("Cannot delete", terminfo, ec);
  fs::create_directories(runFolder / "sandbox", ec);
  if (ec) throwFileSystemFailure("Cannot create the sandbox folder", runFolder / "sandbox", ec);
  // tput is only ever asked when there is a console that the native query cannot read;
  // otherwise its two processes would only slow every start down.
  const bool tputExists = constants::Util::hasConsole() && !canUseNativeTerminal() && checkTputExists();
  // The remembered size text is shared by every run folder of the process, so a folder
  // prepared again (the second daemon run after a version mismatch) or a second folder
  // would stay without "terminfo" while the size is unchanged: the first write is forced.
  writeDims(tputExists, runFolder, true);
  // Without a console the size text is "0 0" for good, so the thread would never write.
  if (constants::Util::hasConsole()) std::thread(propagateTerminalDims, runFolder, tputExists).detach();
}

void VornProcessLauncher::writeTerminalDims(bool tputExists, const fs::path& runFolder) {
  ensureSetUp();
  writeDims(tputExists, runFolder, false);
}

int VornProcessLauncher::getTerminalDim(std::string_view capability, bool inheritError) {
  pelorand::os::ChildSpec spec;
  spec.command = {"tput", std::string(capability)};
  spec.out = pelorand::os::Stdio::pipe();
  spec.err = inheritError ? pelorand::os::Stdio::inherit() : pelorand::os::Stdio::null();
  pelorand::os::ChildProcess tput = pelorand::os::ChildProcess::start(spec);
  const std::string output = tput.readAllStdout();
  if (tput.waitFor() != 0) throw std::runtime_error("tput failed");
  const std::string_view text = pelorand::util::ascii::trimSpaceAndControls(output);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    throw std::invalid_argument("For input string: \"" + std::string(text) + "\"");
  }
  return value;
}

bool VornProcessLauncher::checkTputExists() {
  try {
    getTerminalDim("cols", false);
    getTerminalDim("lines", false);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vorn::launcher
