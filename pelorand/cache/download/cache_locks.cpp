#include "pelorand/cache/download/cache_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::cache {
namespace {

std::mutex urlMutex;
std::unordered_set<std::string>& urlTable() {
  static os::NeverDestroyed<std::unordered_set<std::string>> table;
  return *table;
}

struct flock wholeFile(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, however long it grows
  fl.l_pid = 0;
  return fl;
}

// A turn asked for and how it ended, shared by its caller and the thread that takes it, so
// that the taker may tell the caller after letting go of the line's lock: a caller woken
// while the taker still held it would only wait for it again.
struct Turn {
  explicit Turn(const std::function<void()>& b) : body(b) {}
  const std::function<void()>& body;
  std::exception_ptr failure = nullptr;
  bool done = false;
  std::condition_variable finished;
};

// The turns of one cache root waiting to be taken; `serving` while a thread takes them.
struct TurnLine {
  std::mutex mutex;
  std::deque<std::shared_ptr<Turn>> waiting;
  bool serving = false;
};

TurnLine& lineFor(const std::filesystem::path& cache) {
  static std::mutex tableMutex;
  static os::NeverDestroyed<std::map<std::string, std::unique_ptr<TurnLine>, std::less<>>> table;
  std::lock_guard lock(tableMutex);
  auto it = table->find(cache.native());
  if (it == table->end()) it = table->emplace(cache.native(), std::make_unique<TurnLine>()).first;
  return *it->second;
}

// Once its own turn is taken, a server takes at most this many more before it hands the line
// on and gets back to its own work: a thread busy for long is the one a loaded machine
// preempts, and the whole line would wait for it.
constexpr int kTurnsServedForOthers = 16;
// The most turns run in one hold of the lock: each is a short step (a folder made, a file
// opened or moved), so that other processes wait a millisecond or two at most.
constexpr std::size_t kTurnsPerHold = 16;

// What a server may still take from the line: every turn up to its own, then at most
// kTurnsServedForOthers more.
struct Serving {
  const Turn& mine;
  bool mineTaken = false;
  int more = kTurnsServedForOthers;

  // Under the line's lock: the next turn to take, or none.
  std::shared_ptr<Turn> next(TurnLine& line) {
    if (line.waiting.empty() || (mineTaken && more <= 0)) return nullptr;
    std::shared_ptr<Turn> turn = std::move(line.waiting.front());
    line.waiting.pop_front();
    if (mineTaken) --more;
    if (turn.get() == &mine) mineTaken = true;
    return turn;
  }
};

// One hold of the lock: the first turn, then those that lined up meanwhile, in order, up to
// kTurnsPerHold; each is finished (and its caller told) as soon as its body has run. A lock
// that cannot be taken fails the first turn; the others wait for the next hold.
void take(const std::filesystem::path& cache, TurnLine& line, std::shared_ptr<Turn> first, Serving& serving) noexcept {
  std::shared_ptr<Turn> pending = std::move(first);
  // Marks the pending turn done and tells its caller; then the next one, when `more`.
  auto finish = [&](bool more) {
    std::shared_ptr<Turn> turn = std::move(pending);
    {
      std::lock_guard lock(line.mutex);
      turn->done = true;
      if (more) pending = serving.next(line);
    }
    if (turn.get() != &serving.mine) turn->finished.notify_one();
  };
  try {
    auto r = paths::CachePath::withStructureLock(cache, [&] {
      std::size_t taken = 1;
      while (pending != nullptr) {
        try {
          pending->body();
        } catch (...) {
          pending->failure = std::current_exception();
        }
        finish(taken < kTurnsPerHold);
        if (pending != nullptr) ++taken;
      }
    });
    if (!r) throw IoFailure("Cannot take the structure lock of " + cache.string() + ": " + r.error().message());
  } catch (...) {
    if (pending != nullptr) {
      pending->failure = std::current_exception();
      finish(false);
    }
  }
}

}  // namespace

void CacheLocks::structureTurn(const std::filesystem::path& cache, const std::function<void()>& body) {
  TurnLine& line = lineFor(cache);
  auto mine = std::make_shared<Turn>(body);
  {
    std::unique_lock lock(line.mutex);
    line.waiting.push_back(mine);
    while (!mine->done && line.serving) mine->finished.wait(lock);
    if (!mine->done) {
      line.serving = true;
      Serving serving{*mine};
      while (std::shared_ptr<Turn> first = serving.next(line)) {
        lock.unlock();
        take(cache, line, std::move(first), serving);
        lock.lock();
      }
      line.serving = false;
      // The first one still waiting serves next.
      if (!line.waiting.empty()) line.waiting.front()->finished.notify_one();
    }
  }
  if (mine->failure) std::rethrow_exception(mine->failure);
}

LockFileHandle::LockFileHandle(const std::filesystem::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "Cannot open the lock file " + path.string());
}

LockFileHandle::~LockFileHandle() { close(); }

LockFileHandle::Outcome LockFileHandle::tryLock() {
  struct flock fl = wholeFile(F_WRLCK);
  while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return Outcome::HeldElsewhere;
    if (errno == EDEADLK) return Outcome::DeadlockAvoided;
    throw std::system_error(errno, std::generic_category(), "Cannot lock " + path_.string());
  }
  return Outcome::Locked;
}

void LockFileHandle::unlock() {
  if (fd_ < 0) return;
  struct flock fl = wholeFile(F_UNLCK);
  if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot unlock " + path_.string());
  }
}

bool LockFileHandle::stillNamed() const {
  struct stat opened {}, named {};
  if (::fstat(fd_, &opened) != 0 || ::stat(path_.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void LockFileHandle::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool CacheLocks::tryTakeUrl(const std::string& url) {
  std::lock_guard lock(urlMutex);
  return urlTable().insert(url).second;
}

void CacheLocks::releaseUrl(const std::string& url) noexcept {
  std::lock_guard lock(urlMutex);
  urlTable().erase(url);
}

bool CacheLocks::urlHeld(const std::string& url) {
  std::lock_guard lock(urlMutex);
  return urlTable().count(url) > 0;
}

void CacheLocks::lockLoop(const std::filesystem::path& cache, const std::filesystem::path& file, const Retry& retry,
                          const std::function<void()>& body, const std::function<bool()>& ifLocked) {
  const std::filesystem::path lockPath = paths::CachePath::lockFile(file);
  for (;;) {
    // Folders and the lock file appear under the structure lock, so that a holder's
    // deletion of an empty folder cannot race with them.
    std::unique_ptr<LockFileHandle> handle = withStructureLock(cache, [&] {
      std::filesystem::create_directories(lockPath.parent_path());
      // Only access-denied failures on Windows are retried; here every failure propagates.
      return retry.retry(nullptr, [&] { return std::make_unique<LockFileHandle>(lockPath); });
    });
    bool reopen = false;
    for (;;) {
      auto outcome = handle->tryLock();
      if (outcome == LockFileHandle::Outcome::DeadlockAvoided) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
      if (outcome == LockFileHandle::Outcome::HeldElsewhere) {
        if (ifLocked()) return;
        continue;
      }
      // The holder before us may have deleted the file we locked; our lock then protects
      // nothing, and a newcomer may lock a new file of the same name.
      if (!handle->stillNamed()) {
        handle->unlock();
        reopen = true;
        break;
      }
      try {
        body();
      } catch (...) {
        try {
          handle->unlock();
        } catch (...) {
        }
        handle->close();
        std::error_code ignored;
        std::filesystem::remove(lockPath, ignored);
        throw;
      }
      handle->unlock();
      handle->close();
      std::filesystem::remove(lockPath);
      return;
    }
    if (!reopen) return;
  }
}

}  // namespace pelorand::cache
