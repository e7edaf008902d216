// The two locks of a daemon folder: "launcherLock", held by one launcher while it checks,
// starts and waits for the daemon, and "daemonLock", held by the live daemon.
#pragma once

#include <memory>
#include <string>

#include "pelorand/os/lock.h"

namespace vorn::client {

class Locks {
 public:
  // FileLocks over `daemonDir` + "/launcherLock" and `daemonDir` + "/daemonLock", opened in
  // that order. Throws std::system_error when either cannot be opened.
  static Locks files(const std::string& daemonDir);

  Locks(std::unique_ptr<pelorand::os::Lock> launcherLock, std::unique_ptr<pelorand::os::Lock> daemonLock);
  ~Locks() { close(); }
  Locks(Locks&&) = default;
  Locks& operator=(Locks&&) = default;

  pelorand::os::Lock& launcherLock() { return *launcherLock_; }
  pelorand::os::Lock& daemonLock() { return *daemonLock_; }

  // Closes both lock files (launcherLock first); both stay on disk.
  void close();

 private:
  std::unique_ptr<pelorand::os::Lock> launcherLock_, daemonLock_;
};

}  // namespace vorn::client
