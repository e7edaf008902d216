/*
 * Checks the descriptor writer against a real pipe and against a descriptor that cannot be
 * written.
 */
#include "pelorand/cache/loggers/terminal/char_writer.h"

#include "pelorand/os/descriptor_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace pelorand::cache::internal {
namespace {

TEST(FdWriter, WritesGatherUntilOneFlush) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  os::OwnedFd readEnd(fds[0]), writeEnd(fds[1]);
  FdWriter out(writeEnd.get());
  out.write("\x1b[2K");
  out.write("line\n");
  EXPECT_EQ(os::bytesAvailable(readEnd.get()).value(), 0u) << "nothing reaches the descriptor before the flush";
  out.flush();
  out.flush();  // an empty flush writes nothing
  char buf[64];
  // Both writes are already in the pipe, so one read returns them joined.
  const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "\x1b[2Kline\n");
  EXPECT_EQ(os::bytesAvailable(readEnd.get()).value(), 0u);
}

TEST(FdWriter, AFailedFlushIsAnError) {
  FdWriter out(-1);
  // The flush needs something to send: with an empty buffer it returns before it touches the
  // descriptor.
  out.write("x");
  EXPECT_THROW(out.flush(), std::system_error);
}

}  // namespace
}  // namespace pelorand::cache::internal
