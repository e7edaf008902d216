#include "vorn/client/server_launcher.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "vorn/client/build_info.h"
#include "vorn/client/client_util.h"
#include "vorn/client/peer_check.h"
#include "pelorand/os/descriptor_io.h"
#include "pelorand/util/async/error_text.h"
#include "pelorand/os/file_io.h"
#include "vorn/constants/input_pumper.h"
#include "vorn/constants/util.h"

namespace vorn::client {

// A file of the daemon folder that waiting cannot mend (a FIFO or device in its place).
class UnusableDaemonFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSocketPort = "socketPort";

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Creates the folder's parents as usual and the folder itself writable by its owner only:
// the client refuses a daemon folder that other users may write to.
void createDaemonDir(const fs::path& daemonDir) {
  std::error_code ec;
  if (fs::is_directory(daemonDir, ec)) return;
  if (daemonDir.has_parent_path()) {
    fs::create_directories(daemonDir.parent_path(), ec);
    if (ec) throw std::system_error(ec, "Cannot create the folder " + daemonDir.parent_path().string());
  }
  if (::mkdir(daemonDir.c_str(), 0755) != 0 && errno != EEXIST) throwErrno("Cannot create the daemon folder " + daemonDir.string());
}

// Shows a few octets of a file's content in a message.
std::string visible(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out;
  for (unsigned char c : text.substr(0, kShown)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > kShown) out += "...";
  return out;
}

// A base-10 32-bit integer: an optional sign and digits, nothing else.
int parsePort(std::string_view text, const fs::path& file) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  std::int64_t value = 0;
  bool ok = !digits.empty() && digits.size() <= 11;
  for (char c : digits) ok = ok && c >= '0' && c <= '9';
  if (ok) {
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (text.front() == '-') value = -value;
    ok = value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
  }
  if (!ok) throw std::invalid_argument("The daemon port file " + file.string() + " holds no port number: \"" + visible(text) + "\"");
  return static_cast<int>(value);
}

// The port named by "socketPort", after checking that the file is the user's own.
int readPort(int folderFd, const fs::path& daemonDir) {
  const fs::path file = daemonDir / kSocketPort;
  pelorand::os::OwnedFd fd(::openat(folderFd, kSocketPort, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throwErrno("Cannot read " + file.string());
  if (std::error_code ec = pelorand::os::checkRegularFile(fd.get())) {
    throw UnusableDaemonFile("Cannot use the daemon port file " + file.string() + ": " + ec.message());
  }
  checkPrivateToUser(fd.get(), "daemon port file", file);
  auto text = pelorand::os::readRegularFile(fd.get());
  if (!text) throw std::system_error(text.error(), "Cannot read " + file.string());
  return parsePort(*text, file);
}

void nameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

// The thread "inPump" and its input pump. The pump is stopped when its run ends, so that
// input typed afterwards goes to the next run (after a version mismatch) and not into a
// closed connection.
class ServerLauncher::InputPump {
 public:
  InputPump(std::shared_ptr<constants::InputPumper> pumper, int stderrFd) : pumper_(std::move(pumper)) {
    std::promise<void> done;
    finished_ = done.get_future();
    thread_ = std::thread([pumper = pumper_, stderrFd, done = std::move(done)]() mutable {
      nameThread("inPump");
      try {
        pumper->run();
      } catch (...) {
        (void)pelorand::os::writeFully(stderrFd, "Exception in thread \"inPump\" " + pelorand::util::describeFailure(std::current_exception(), false));
      }
      done.set_value();
    });
  }
  ~InputPump() {
    if (thread_.joinable()) thread_.detach();
  }
  InputPump(const InputPump&) = delete;
  InputPump& operator=(const InputPump&) = delete;

  // The pump ends within a millisecond or so once asked; one that does not (an input that
  // promised octets and then blocked) is left to the process exit, like a daemon thread.
  void stopAndWait() {
    pumper_->stop();
    if (finished_.wait_for(1s) == std::future_status::ready) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

 private:
  std::shared_ptr<constants::InputPumper> pumper_;
  std::future<void> finished_;
  std::thread thread_;
};

ServerLauncher::PumperThread::PumperThread(std::shared_ptr<constants::ProxyStream::Pumper> runnable,
                                           std::shared_ptr<LoopbackSocket> connection)
    : runnable(std::move(runnable)), connection_(std::move(connection)) {}

ServerLauncher::PumperThread::~PumperThread() {
  if (thread_.joinable()) thread_.join();
}

void ServerLauncher::PumperThread::start() {
  thread_ = std::thread([pumper = runnable] {
    nameThread("outPump");
    try {
      pumper->run();
    } catch (...) {
      // Nothing but a failed allocation can get here; the exit code stays as it was.
    }
  });
}

void ServerLauncher::PumperThread::join() {
  if (thread_.joinable()) thread_.join();
}

ServerLauncher::ServerLauncher(int stdinFd, int stdoutFd, int stderrFd, pelorand::os::EnvVars env,
                               std::vector<std::string> args, Options options)
    : stdin_(stdinFd),
      stdout_(stdoutFd),
      stderr_(stderrFd),
      env_(std::move(env)),
      args_(std::move(args)),
      options_(options) {}

ServerLauncher::Result ServerLauncher::run(const fs::path& daemonDir, const std::optional<std::string>& javaHome) {
  createDaemonDir(daemonDir);
  preparedaemonDir(daemonDir);
  std::shared_ptr<LoopbackSocket> connection = launchConnectToServer(daemonDir);

  std::unique_ptr<PumperThread> outPump;
  // Declared after outPump, so it runs first on the way out: the shut-down connection ends
  // the output pump before its thread is waited for.
  struct Closer {
    ServerLauncher& self;
    LoopbackSocket& connection;
    ~Closer() {
      connection.shutdown();
      self.stopInputPump();
    }
  } closer{*this, *connection};

  outPump = startStreamPumpers(connection, javaHome);
  forceTestFailure(daemonDir);
  outPump->join();
  if (!outPump->receivedEndFrame()) reportUnfinishedRun(daemonDir, outPump->exitCode());
  return Result{daemonDir, outPump->exitCode()};
}

// The exit status stays what the pump left (255), but a run that ends without the daemon's
// exit code must not end silently: a daemon that was exiting when it accepted the
// connection, or one that crashed mid-run, looks just like this.
void ServerLauncher::reportUnfinishedRun(const fs::path& daemonDir, std::int32_t exitCode) {
  std::fflush(nullptr);
  (void)pelorand::os::writeFully(stderr_, "The vorn daemon of " + daemonDir.string() +
                                              " closed the connection before sending the run's exit code; exit status " +
                                              std::to_string(exitCode & 0xFF) + "\n");
}

void ServerLauncher::stopInputPump() {
  if (inputPump_) inputPump_->stopAndWait();
  inputPump_.reset();
}

void ServerLauncher::forceTestFailure(const fs::path& daemonDir) {
  if (options_.forceFailureForTestingMillis < 1) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(options_.forceFailureForTestingMillis));
  throw std::runtime_error("Force failure for testing: " + daemonDir.string());
}

std::shared_ptr<LoopbackSocket> ServerLauncher::launchConnectToServer(const fs::path& daemonDir) {
  pelorand::os::OwnedFd folder(::open(daemonDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) throwErrno("Cannot open the daemon folder " + daemonDir.string());
  checkPrivateToUser(folder.get(), "daemon folder", daemonDir);
  waitForDaemon(daemonDir);
  return connectToDaemon(folder.get(), daemonDir);
}

void ServerLauncher::waitForDaemon(const fs::path& daemonDir) {
  Locks locks = Locks::files(daemonDir.string());
  // Declared after the locks, so that on every way out the lock is given up before the
  // files are closed.
  std::unique_ptr<pelorand::os::Locked> held = locks.launcherLock().lock();
  std::optional<pelorand::os::ChildProcess> daemon;
  bool started = false;
  if (locks.daemonLock().probe()) {
    daemon = initServer(daemonDir, locks);
    started = true;
  }
  while (locks.daemonLock().probe()) {
    if (daemon && !daemon->isAlive()) reportDeadDaemon(daemonDir);
    // The daemon that held the lock a moment ago has gone: start our own.
    if (!started) {
      daemon = initServer(daemonDir, locks);
      started = true;
    }
    std::this_thread::sleep_for(1ms);
  }
  held->release();
  locks.close();
}

void ServerLauncher::reportDeadDaemon(const fs::path& daemonDir) {
  std::string report = "Vorn daemon exited unexpectedly!\n";
  auto out = pelorand::os::readFile(daemonDir / "stdout");
  if (out && !out->empty()) {
    report += "Daemon stdout:\n\n" + *out;
  } else {
    report += "No daemon stdout\n";
  }
  auto err = pelorand::os::readFile(daemonDir / "stderr");
  if (err && !err->empty()) {
    report += "\nDaemon stderr:\n\n" + *err;
  } else {
    report += "No daemon stderr\n";
  }
  std::fflush(nullptr);
  (void)pelorand::os::writeFully(stderr_, report);
  throw DaemonExitedError("Vorn daemon exited unexpectedly: " + daemonDir.string());
}

std::shared_ptr<LoopbackSocket> ServerLauncher::connectToDaemon(int folderFd, const fs::path& daemonDir) {
  const auto start = std::chrono::steady_clock::now();
  std::exception_ptr lastFailure;
  // One try at least, then more until the window has passed.
  for (bool first = true; first || std::chrono::steady_clock::now() - start < options_.connectWindow; first = false) {
    std::optional<LoopbackSocket> socket;
    try {
      socket = LoopbackSocket::connect(readPort(folderFd, daemonDir));
    } catch (const PeerCheckError&) {
      throw;
    } catch (const UnusableDaemonFile&) {
      throw;
    } catch (...) {
      lastFailure = std::current_exception();
      std::this_thread::sleep_for(1ms);
      continue;
    }
    checkLoopbackListener(socket->port());
    return std::make_shared<LoopbackSocket>(std::move(*socket));
  }
  try {
    std::rethrow_exception(lastFailure);
  } catch (...) {
    std::throw_with_nested(std::runtime_error("Failed to connect to server"));
  }
}

std::unique_ptr<ServerLauncher::PumperThread> ServerLauncher::startStreamPumpers(
    const std::shared_ptr<LoopbackSocket>& connection, const std::optional<std::string>& javaHome) {
  std::string handshake;
  handshake.push_back(constants::Util::hasConsole() ? 1 : 0);
  ClientUtil::writeString(handshake, BuildInfo::vornVersion());
  ClientUtil::writeString(handshake, javaHome ? std::optional<std::string_view>(*javaHome) : std::nullopt);
  ClientUtil::writeArgs(args_, handshake);
  ClientUtil::writeMap(env_, handshake);
  ClientUtil::writeMap(ClientUtil::getUserSetProperties(), handshake);
  if (std::error_code ec = pelorand::os::sendFully(connection->fd(), handshake)) {
    throw std::system_error(ec, "Cannot send the handshake to the daemon on 127.0.0.1:" + std::to_string(connection->port()));
  }

  auto pumper = std::make_shared<constants::ProxyStream::Pumper>(connection->fd(), stdout_, stderr_,
                                                                 std::make_shared<std::mutex>());
  // The output callback holds the connection, so its descriptor stays open while the input
  // pump may still write to it.
  auto input = std::make_shared<constants::InputPumper>([fd = stdin_] { return fd; },
                                                        [connection] { return connection->fd(); }, true);
  auto outPump = std::make_unique<PumperThread>(std::move(pumper), connection);
  outPump->start();
  stopInputPump();
  inputPump_ = std::make_shared<InputPump>(std::move(input), stderr_);
  return outPump;
}

}  // namespace vorn::client
