/*
 * Locks a whole file for writing with open-file-description locks, which belong to the opened file
 * and not to the process, so two FileLock objects on one path exclude each other even within a
 * process. lock() waits and returns a handle whose release() calls back into unlock(). Failures to
 * open, lock or probe are thrown with errno and the path.
 */
#include "pelorand/os/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "pelorand/os/descriptor_io.h"

namespace pelorand::os {
namespace {

struct flock wholeFile(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however long it grows
  fl.l_pid = 0;  // required by open-file-description locks
  return fl;
}

[[noreturn]] void fail(std::string_view what, const std::string& path) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path);
}

}  // namespace

void FileLocked::release() {
  if (lock_ == nullptr) return;
  lock_->unlock();
  // Forgetting the lock makes a second release do nothing.
  lock_ = nullptr;
}

FileLock::FileLock(std::string path) : path_(std::move(path)) {
  // A write lock needs a descriptor open for writing, hence O_RDWR.
  fd_.reset(aboveStandardStreams(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)));
  if (!fd_.valid()) fail("Cannot open the lock file", path_);
}

std::unique_ptr<Locked> FileLock::lock() {
  struct flock fl = wholeFile(F_WRLCK);
  // A signal ends the wait early, so it starts again.
  while (::fcntl(fd_.get(), F_OFD_SETLKW, &fl) != 0) {
    if (errno != EINTR) fail("Cannot lock", path_);
  }
  return std::make_unique<FileLocked>(*this);
}

bool FileLock::probe() {
  struct flock fl = wholeFile(F_WRLCK);
  if (::fcntl(fd_.get(), F_OFD_SETLK, &fl) != 0) {
    if (errno == EAGAIN || errno == EACCES) return false;
    fail("Cannot probe the lock", path_);
  }
  // The probe took the lock to learn that it was free and must give it back.
  unlock();
  return true;
}

void FileLock::unlock() {
  if (!fd_.valid()) return;  // closing the file gave the lock up already
  struct flock fl = wholeFile(F_UNLCK);
  (void)::fcntl(fd_.get(), F_OFD_SETLK, &fl);
}

void FileLock::close() { fd_.reset(); }

}  // namespace pelorand::os
