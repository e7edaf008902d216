/*
 * Drives the pump over real descriptors, a pipe or file as input and a socket pair as connection,
 * usually with run() on a second thread so that the test can feed, watch and stop it. The
 * running() flag tells the two endings apart: false after the input's end or a failed write, true
 * after stop(). The last test covers the count of readable octets on its own.
 */
#include "vorn/constants/input_pumper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "pelorand/os/descriptor_io.h"

namespace vorn::constants {
namespace {

using namespace std::chrono_literals;

// Gives fewer than n octets when the stream ends or a read fails, and returns at once for n = 0;
// capping each read leaves later octets in the descriptor.
std::string readExactly(int fd, std::size_t n) {
  std::string got;
  char buf[4096];
  while (got.size() < n) {
    ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

// Owns both ends of the input and of the connection; -1 marks an end already closed, so that the
// destructor does not close its number again.
struct Fds {
  int input[2]{-1, -1}, conn[2]{-1, -1};
  Fds() {
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, conn), 0);
  }
  ~Fds() {
    for (int fd : {input[0], input[1], conn[0], conn[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  void closeInputEnd() {
    ::close(input[1]);
    input[1] = -1;
  }
};

TEST(InputPumper, CopiesInputUntilItsEndWithoutCheckingAvailability) {
  Fds fds;
  std::string data;
  // 10000 octets take at least ten reads of 1024, and the period of 251 does not divide that block
  // size, so a lost block changes the pattern.
  for (int i = 0; i < 10000; ++i) data.push_back(static_cast<char>(i % 251));
  InputPumper pumper([&] { return fds.input[0]; }, [&] { return fds.conn[0]; }, false);
  std::thread t([&] { pumper.run(); });
  ASSERT_FALSE(pelorand::os::writeFully(fds.input[1], data));
  // With the last writer gone, read returns 0 once the pipe is drained; the join below depends on
  // it.
  fds.closeInputEnd();
  t.join();
  EXPECT_FALSE(pumper.running());
  EXPECT_TRUE(readExactly(fds.conn[1], data.size()) == data);
}

TEST(InputPumper, CheckingAvailabilityItNeverReadsTheEndAndRunsUntilStopped) {
  Fds fds;
  InputPumper pumper([&] { return fds.input[0]; }, [&] { return fds.conn[0]; }, true);
  std::thread t([&] { pumper.run(); });
  ASSERT_FALSE(pelorand::os::writeFully(fds.input[1], "typed"));
  EXPECT_EQ(readExactly(fds.conn[1], 5), "typed");
  // While the writer is open the pump blocks in poll, so the clock has not been used.
  EXPECT_FALSE(pumper.looksByTheClock());
  fds.closeInputEnd();
  // The pump finds the input readable and empty and looks again by the clock; one that read
  // the end would end instead. A minute only bounds a hang.
  bool decided = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; !decided && std::chrono::steady_clock::now() < end;) {
    decided = pumper.looksByTheClock() || !pumper.running();
    if (!decided) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(pumper.looksByTheClock());
  EXPECT_TRUE(pumper.running());  // the end of the input is never passed on
  pumper.stop();
  t.join();
  EXPECT_TRUE(pumper.running());  // stopped, not ended by its input
}

// Whatever the input, a waiting pump ends when stopped: the null device (which never holds
// octets) and a regular file (relayed up to its end, which is never read) alike.
TEST(InputPumper, AStopEndsTheWaitOfEveryKindOfInput) {
  testing_support::TempDir dir("pump-inputs");
  const auto file = dir.write("in", "abc");
  struct Case {
    const char* name;
    const char* path;
    std::string relayed;
  };
  const std::string filePath = file.string();
  // The null device is expected to relay nothing, so readExactly returns without reading and the
  // stop follows at once.
  for (const Case& c : {Case{"null device", "/dev/null", ""}, Case{"regular file", filePath.c_str(), "abc"}}) {
    SCOPED_TRACE(c.name);
    Fds fds;
    const int in = ::open(c.path, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    InputPumper pumper([&] { return in; }, [&] { return fds.conn[0]; }, true);
    std::thread t([&] { pumper.run(); });
    EXPECT_EQ(readExactly(fds.conn[1], c.relayed.size()), c.relayed);
    pumper.stop();
    t.join();
    EXPECT_TRUE(pumper.running());  // stopped, not ended by its input
    ::close(in);
  }
}

TEST(InputPumper, AFailedWriteEndsThePump) {
  ::signal(SIGPIPE, SIG_IGN);
  Fds fds;
  ::close(fds.conn[1]);
  fds.conn[1] = -1;
  InputPumper pumper([&] { return fds.input[0]; }, [&] { return fds.conn[0]; }, true);
  // Written before run(), which is called on this thread: with octets waiting, the pump goes
  // straight to the send that fails.
  ASSERT_FALSE(pelorand::os::writeFully(fds.input[1], "lost"));
  pumper.run();  // returns: the write to the closed connection failed
  EXPECT_FALSE(pumper.running());
}

TEST(InputPumper, AnInputThatCannotBeQueriedFailsThePump) {
  Fds fds;
  // No descriptor is open under this number, so the first query fails before anything is read.
  InputPumper pumper([] { return 1000000; }, [&] { return fds.conn[0]; }, true);
  try {
    pumper.run();
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The input pump failed");
    try {
      std::rethrow_if_nested(e);
      FAIL() << "no cause";
    } catch (const std::system_error& cause) {
      EXPECT_EQ(cause.code(), std::errc::bad_file_descriptor);
    }
  }
}

TEST(BytesAvailable, KindsOfInput) {
  testing_support::TempDir dir("bytes-available");
  const auto file = dir.write("f", "0123456789");
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // 99 matches none of the counts expected in this test, so a failed query cannot pass for a
  // result.
  EXPECT_EQ(pelorand::os::bytesAvailable(fd).value_or(99), 10u);
  char buf[4];
  ASSERT_EQ(::read(fd, buf, 4), 4);
  // The count starts from the file offset: 10 - 4 = 6.
  EXPECT_EQ(pelorand::os::bytesAvailable(fd).value_or(99), 6u);
  ::close(fd);

  Fds fds;
  EXPECT_EQ(pelorand::os::bytesAvailable(fds.input[0]).value_or(99), 0u);
  ASSERT_FALSE(pelorand::os::writeFully(fds.input[1], "abc"));
  EXPECT_EQ(pelorand::os::bytesAvailable(fds.input[0]).value_or(99), 3u);

  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(pelorand::os::bytesAvailable(null).value_or(99), 0u);
  ::close(null);

  EXPECT_FALSE(pelorand::os::bytesAvailable(1000000).has_value());
}

}  // namespace
}  // namespace vorn::constants
