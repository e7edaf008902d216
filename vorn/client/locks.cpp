/*
 * Opens the two lock files of a daemon folder and owns them as a pair until close() or
 * destruction.
 */
#include "vorn/client/locks.h"

#include <utility>

#include "pelorand/os/file_lock.h"

namespace vorn::client {

Locks Locks::files(const std::string& daemonDir) {
  auto launcherLock = std::make_unique<pelorand::os::FileLock>(daemonDir + "/launcherLock");
  auto daemonLock = std::make_unique<pelorand::os::FileLock>(daemonDir + "/daemonLock");
  return Locks(std::move(launcherLock), std::move(daemonLock));
}

Locks::Locks(std::unique_ptr<pelorand::os::Lock> launcherLock, std::unique_ptr<pelorand::os::Lock> daemonLock)
    : launcherLock_(std::move(launcherLock)), daemonLock_(std::move(daemonLock)) {}

void Locks::close() {
  // A moved-from Locks holds null pointers, and its destructor still calls close().
  if (launcherLock_) launcherLock_->delete_();
  if (daemonLock_) daemonLock_->delete_();
}

}  // namespace vorn::client
