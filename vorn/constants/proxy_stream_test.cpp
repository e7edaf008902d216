/*
 * Feeds hand-made frame streams to the output pump over a socket pair and compares the exit code
 * and the octets written with what the framing demands. pump() runs each stream twice through
 * pumpOnce(): once with both outputs on one file, which shows the order, and once on two files,
 * which shows the split. A writer thread sends in pieces while the pump runs on the test's own
 * thread. The last two tests set up failing descriptors and call the pump directly.
 */
#include "vorn/constants/proxy_stream.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "pelorand/os/descriptor_io.h"
#include "pelorand/os/file_io.h"

namespace vorn::constants {
namespace {

struct Pumped {
  std::int32_t exitCode;
  std::string out, err, both;
};

// One pump over a fresh connection that receives `wire` in pieces of `piece` octets (so
// frames straddle reads); returns the exit code.
std::int32_t pumpOnce(const std::string& wire, std::size_t piece, int destOut, int destErr) {
  int sockets[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  ProxyStream::Pumper pumper(sockets[0], destOut, destErr, std::make_shared<std::mutex>());
  std::thread writer([&] {
    for (std::size_t at = 0; at < wire.size(); at += piece) {
      if (pelorand::os::sendFully(sockets[1], std::string_view(wire).substr(at, piece))) break;
    }
    ::shutdown(sockets[1], SHUT_WR);
  });
  pumper.run();
  ::shutdown(sockets[0], SHUT_RD);  // a pump that stopped early must not hold the writer
  writer.join();
  ::close(sockets[0]);
  ::close(sockets[1]);
  return pumper.exitCode();
}

// What reaches the two outputs, separately and in one file that shows their order.
Pumped pump(const std::string& wire, std::size_t piece = 4096) {
  testing_support::TempDir dir("proxy-stream");
  auto open = [&](const char* name) { return ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); };
  const int both = open("both"), out = open("out"), err = open("err");
  // Both streams use the same descriptor and so one file offset; the initializers run left to
  // right, so the file is read after the pump has ended.
  Pumped result{pumpOnce(wire, piece, both, both), "", "", pelorand::os::readFile(dir / "both").value_or("?")};
  EXPECT_EQ(pumpOnce(wire, piece, out, err), result.exitCode);
  result.out = pelorand::os::readFile(dir / "out").value_or("?");
  result.err = pelorand::os::readFile(dir / "err").value_or("?");
  for (int fd : {both, out, err}) ::close(fd);
  return result;
}

// Takes ints so that headers above 127 can be written as plain numbers and narrowed here.
std::string bytes(std::initializer_list<int> octets) {
  std::string s;
  for (int o : octets) s.push_back(static_cast<char>(o));
  return s;
}

TEST(ProxyStreamPumper, Frames) {
  const std::string o126(126, 'o'), e128(128, 'e');
  struct Case {
    const char* name;
    std::string wire;
    std::int32_t exitCode;
    std::string out, err, both;
  };
  // On the wire, 254 announces 256 - 254 = 2 octets of error, and 127 has no payload, so the 1
  // after it is a header of its own.
  const std::vector<Case> cases = {
      {"header 126 is 126 octets of output", bytes({126}) + o126 + bytes({0, 0}), 0, o126, "", o126},
      {"header 127 is a heartbeat", bytes({127, 1, 'x', 127, 0, 3}), 3, "x", "", "x"},
      {"header 128 is 128 octets of error", bytes({128}) + e128 + bytes({0, 0}), 0, "", e128, e128},
      {"header 255 is one octet of error", bytes({255, 'E', 0, 0}), 0, "", "E", "E"},
      {"heartbeats only, then the end", bytes({127, 127, 127}), 255, "", "", ""},
      {"end frame with 0x65", bytes({0, 0x65}), 101, "", "", ""},
      {"end header, then the end of the stream", bytes({1, 'a', 0}), -1, "a", "", "a"},
      {"no end frame at all", bytes({2, 'a', 'b'}), 255, "ab", "", "ab"},
      {"a truncated chunk writes nothing", bytes({1, 'a', 5, 'b', 'c'}), 255, "a", "", "a"},
      {"nothing after the end frame is read", bytes({1, 'a', 0, 9, 1, 'z'}), 9, "a", "", "a"},
      {"order across the two outputs", bytes({1, '1', 255, '2', 1, '3', 254, '4', '4', 0, 0}), 0, "13", "244", "12344"},
      {"empty stream", "", 255, "", "", ""},
  };
  for (const Case& c : cases) {
    // One octet at a time parts each header from its payload, three cut at varying places, and
    // 4096 exceeds the longest wire here, 131 octets.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      Pumped p = pump(c.wire, piece);
      EXPECT_EQ(p.exitCode, c.exitCode) << c.name << " (pieces of " << piece << ")";
      EXPECT_EQ(p.out, c.out) << c.name;
      EXPECT_EQ(p.err, c.err) << c.name;
      EXPECT_EQ(p.both, c.both) << c.name << " (pieces of " << piece << ")";
    }
  }
}

TEST(ProxyStreamPumper, ManyChunksKeepTheirOrder) {
  std::string wire, both;
  for (int i = 0; i < 20000; ++i) {
    // Sizes run from 1 to 126, the longest output chunk, since 127 is the heartbeat.
    const int size = 1 + i % 126;
    const char c = static_cast<char>('a' + i % 26);
    const bool err = i % 3 == 0;
    // i = 0 gives an error chunk of one octet with header 255; i = 1 gives two octets of output
    // with header 2.
    wire.push_back(static_cast<char>(err ? 256 - size : size));
    wire.append(static_cast<std::size_t>(size), c);
    both.append(static_cast<std::size_t>(size), c);
  }
  wire += bytes({0, 42});
  // The payload of about 1.27 million octets exceeds the pump's 256 KiB buffer, so it has to be
  // refilled while frames lie cut across reads.
  Pumped p = pump(wire, 1000);
  EXPECT_EQ(p.exitCode, 42);
  EXPECT_TRUE(p.both == both) << "sizes " << p.both.size() << " vs " << both.size();
}

TEST(ProxyStreamPumper, AFailingOutputDoesNotEndThePump) {
  ::signal(SIGPIPE, SIG_IGN);
  int sockets[2], closedPipe[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  ASSERT_EQ(::pipe2(closedPipe, O_CLOEXEC), 0);
  ::close(closedPipe[0]);  // every write to the other end fails with EPIPE
  testing_support::TempDir dir("proxy-stream");
  int errFile = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // Ten octets fit the socket buffer, so they can be sent before run(). The output chunks los and
  // t are lost, the error chunk between them still arrives, and the exit code is 7.
  ASSERT_TRUE(!pelorand::os::sendFully(sockets[1], bytes({3, 'l', 'o', 's', 255, '!', 1, 't', 0, 7})));
  ::shutdown(sockets[1], SHUT_WR);
  ProxyStream::Pumper pumper(sockets[0], closedPipe[1], errFile, std::make_shared<std::mutex>());
  pumper.run();
  EXPECT_EQ(pumper.exitCode(), 7);
  EXPECT_EQ(pelorand::os::readFile(dir / "err").value_or("?"), "!");
  for (int fd : {sockets[0], sockets[1], closedPipe[1], errFile}) ::close(fd);
}

TEST(ProxyStreamPumper, AReadErrorEndsThePumpKeepingTheExitCode) {
  testing_support::TempDir dir("proxy-stream");
  int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // A descriptor open for writing only: every read fails with EBADF.
  ProxyStream::Pumper pumper(out, out, out, std::make_shared<std::mutex>());
  pumper.run();
  // The first read already failed, so the initial 255 stands.
  EXPECT_EQ(pumper.exitCode(), 255);
  ::close(out);
}

}  // namespace
}  // namespace vorn::constants
