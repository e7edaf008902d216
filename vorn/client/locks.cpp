#include "vorn/client/locks.h"

#include <utility>

#include "vorn/client/file_lock.h"

namespace vorn::client {

Locks Locks::files(const std::string& daemonDir) {
  auto launcherLock = std::make_unique<FileLock>(daemonDir + "/launcherLock");
  auto daemonLock = std::make_unique<FileLock>(daemonDir + "/daemonLock");
  return Locks(std::move(launcherLock), std::move(daemonLock));
}

Locks::Locks(std::unique_ptr<Lock> launcherLock, std::unique_ptr<Lock> daemonLock)
    : launcherLock_(std::move(launcherLock)), daemonLock_(std::move(daemonLock)) {}

void Locks::close() {
  if (launcherLock_) launcherLock_->delete_();
  if (daemonLock_) daemonLock_->delete_();
}

}  // namespace vorn::client
