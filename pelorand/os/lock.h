// The interfaces of advisory locks across processes (the daemon folder's, the caches'): a Lock
// is one lock file, a Locked is a lock held on it. FileLock (file_lock.h) is the only kind.
#pragma once

#include <memory>

namespace pelorand::os {

// A held lock; release gives it up, and so do close and destruction.
class Locked {
 public:
  virtual ~Locked() = default;
  virtual void release() = 0;
  void close() { release(); }
};

class Lock {
 public:
  virtual ~Lock() = default;
  // Blocks until the exclusive lock is granted.
  virtual std::unique_ptr<Locked> lock() = 0;
  // True when nobody held the lock: it was granted without waiting and given up at once.
  virtual bool probe() = 0;
  // Closes the lock's file; the file stays on disk.
  virtual void close() = 0;
  // The same as close: lock files are never removed.
  virtual void delete_() = 0;
};

}  // namespace pelorand::os
