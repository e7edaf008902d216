/*
 * Checks who owns a descriptor after moves, assignment, release and close, by asking the kernel
 * whether the number is still open instead of relying on what OwnedFd reports. Each test takes
 * real descriptors from a fresh pipe.
 */
#include "pelorand/os/descriptor_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

namespace pelorand::os {
namespace {

// F_GETFD changes nothing and fails for a number that is not open.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A pipe's two ends, each owned.
struct Pipe {
  OwnedFd read, write;
  Pipe() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) == 0) {
      read.reset(p[0]);
      write.reset(p[1]);
    }
  }
};

TEST(OwnedFd, MovingHandsTheDescriptorOverAndClosesItOnce) {
  Pipe pipe;
  ASSERT_TRUE(pipe.read.valid());
  const int fd = pipe.read.get();
  {
    OwnedFd moved(std::move(pipe.read));
    EXPECT_EQ(moved.get(), fd);
    EXPECT_FALSE(pipe.read.valid());
    EXPECT_TRUE(isOpen(fd));
    OwnedFd assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.get(), fd);
    EXPECT_EQ(moved.get(), -1);
  }
  // Both inner owners are gone here; only the last one held the number, so it was closed once.
  EXPECT_FALSE(isOpen(fd));
}

TEST(OwnedFd, AssigningClosesWhatWasHeld) {
  Pipe a, b;
  const int old = a.read.get();
  a.read = std::move(b.read);
  EXPECT_FALSE(isOpen(old));
  EXPECT_TRUE(isOpen(a.read.get()));
}

TEST(OwnedFd, ReleaseKeepsTheDescriptorOpenAndCloseReportsFailures) {
  Pipe pipe;
  const int fd = pipe.write.release();
  EXPECT_FALSE(pipe.write.valid());
  EXPECT_TRUE(isOpen(fd));
  OwnedFd again(fd);
  EXPECT_FALSE(again.close());
  EXPECT_FALSE(isOpen(fd));
  EXPECT_FALSE(again.close());  // nothing held: nothing to report

  // Nothing may open a descriptor in between, or this number would be valid again and the close
  // would succeed.
  OwnedFd stale(fd);  // already closed above
  EXPECT_EQ(stale.close(), std::errc::bad_file_descriptor);
}

}  // namespace
}  // namespace pelorand::os
