// A lock file (of the daemon folder, of a cache), locked with an exclusive open-file-description
// lock over the whole file (fcntl F_OFD_SETLK / F_OFD_SETLKW). Such locks conflict with the record locks
// a JVM takes on the same file, so the daemon's lock is seen from here; and since each
// FileLock opens the file anew, two FileLocks of one file conflict even within one process.
#pragma once

#include <memory>
#include <string>

#include "pelorand/os/descriptor_io.h"
#include "pelorand/os/lock.h"

namespace pelorand::os {

class FileLock;

// The lock held through a FileLock; it must not outlive that FileLock.
class FileLocked final : public Locked {
 public:
  explicit FileLocked(FileLock& lock) : lock_(&lock) {}
  ~FileLocked() override { release(); }
  FileLocked(const FileLocked&) = delete;
  FileLocked& operator=(const FileLocked&) = delete;
  void release() override;

 private:
  FileLock* lock_;
};

class FileLock final : public Lock {
 public:
  // Opens `path` for reading and writing, creating it when missing (close-on-exec). Throws
  // std::system_error naming the path when it cannot.
  explicit FileLock(std::string path);
  ~FileLock() override { close(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  std::unique_ptr<Locked> lock() override;
  // The lock when it is free now, else nothing; never waits.
  std::unique_ptr<Locked> tryLock();
  bool probe() override;
  void close() override;
  void delete_() override { close(); }

  const std::string& path() const { return path_; }
  // The open file, for a child that shares the lock by inheriting it (ChildSpec::inheritedFds):
  // the lock is then free only once both have closed it.
  int descriptor() const { return fd_.get(); }

 private:
  friend class FileLocked;
  void unlock();

  std::string path_;
  OwnedFd fd_;
};

}  // namespace pelorand::os
