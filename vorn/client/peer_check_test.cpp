/*
 * Pins down the checks the client makes before it trusts a daemon: who owns the port file and who
 * may write it, and which users hold listening sockets that would take a connection to 127.0.0.1.
 * The parser is first fed hand-made tables, so each address form and state is covered without
 * opening a socket. Later tests open real listeners and expect the netlink query and the /proc
 * table to give the same answer. The last test runs the combined check on a live port and again
 * once that port is closed.
 */
#include "vorn/client/peer_check.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace vorn::client {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::string_view kTcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// The uid is written in decimal, while addresses, ports and states are hexadecimal, as in the
// kernel's table.
std::string tcpLine(const char* local, const char* remote, const char* state, int uid) {
  return std::string("   0: ") + local + " " + remote + " " + state +
         " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) + "        0 12345 1 0000000000000000 100 0 0 10 0\n";
}

TEST(LoopbackListenerUids, WhichSocketsTakeConnectionsTo127001) {
  // Port 0x1F90 = 8080. Addresses are the words of the in-memory form in host order.
  struct Case {
    const char* name;
    const char* local;
    const char* remote;
    const char* state;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", "0100007F:1F90", "00000000:0000", "0A", true},
      {"IPv4 wildcard", "00000000:1F90", "00000000:0000", "0A", true},
      {"IPv6 wildcard", "00000000000000000000000000000000:1F90", "00000000000000000000000000000000:0000", "0A", true},
      {"::ffff:127.0.0.1", "0000000000000000FFFF00000100007F:1F90", "00000000000000000000000000000000:0000", "0A",
       true},
      {"another port", "0100007F:1F91", "00000000:0000", "0A", false},
      {"another loopback address", "0200007F:1F90", "00000000:0000", "0A", false},
      {"an outside address", "0A00000A:1F90", "00000000:0000", "0A", false},
      {"::1", "00000000000000000000000001000000:1F90", "00000000000000000000000000000000:0000", "0A", false},
      {"an established connection", "0100007F:1F90", "0100007F:9C40", "01", false},
      {"time wait", "0100007F:1F90", "0100007F:9C40", "06", false},
  };
  for (const Case& c : cases) {
    const std::string table = std::string(kTcpHeader) + tcpLine(c.local, c.remote, c.state, 1234);
    auto uids = loopbackListenerUids(table, 8080);
    EXPECT_EQ(uids.size(), c.listed ? 1u : 0u) << c.name;
    // EXPECT_EQ does not end the test, so the emptiness check keeps front() off an empty result.
    if (c.listed && !uids.empty()) {
      EXPECT_EQ(uids.front(), 1234u) << c.name;
    }
  }
  // A line that cannot be parsed must not end the scan: uid 8 comes after the garbage and is still
  // expected, in table order.
  const std::string several = std::string(kTcpHeader) + tcpLine("0100007F:1F90", "00000000:0000", "0A", 7) +
                              "garbage line\n" + tcpLine("00000000:1F90", "00000000:0000", "0A", 8);
  EXPECT_THAT(loopbackListenerUids(several, 8080), ElementsAre(7u, 8u));
  EXPECT_THAT(loopbackListenerUids("", 8080), ElementsAre());
}

TEST(CheckPrivateToUser, OwnerAndMode) {
  testing_support::TempDir dir("peer-check");
  const fs::path file = dir.write("socketPort", "1");
  // Group-writable is accepted (umask 002 with a private group per user); others-writable never.
  const std::pair<unsigned, bool> cases[] = {{0644, true},  {0600, true},  {0444, true},  {0755, true},
                                             {0664, true},  {0620, true},  {0775, true},  {0646, false},
                                             {0666, false}, {0602, false}, {0777, false}};
  // The write bit for others (0002) decides: 0664 lacks it and passes, 0646 has it and is refused.
  // Each mode lets the owner read, so the open below works without root too.
  for (const auto& [mode, accepted] : cases) {
    fs::permissions(file, fs::perms(mode));
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (accepted) {
      EXPECT_NO_THROW(checkPrivateToUser(fd, "daemon port file", file)) << std::oct << mode;
    } else {
      EXPECT_THROW(checkPrivateToUser(fd, "daemon port file", file), PeerCheckError) << std::oct << mode;
    }
    ::close(fd);
  }
}

TEST(CheckPrivateToUser, AnotherUsersFile) {
  // Being root also fixes the "uid 0" in the message expected below.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  testing_support::TempDir dir("peer-check");
  const fs::path file = dir.write("socketPort", "1");
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  try {
    checkPrivateToUser(fd, "daemon port file", file);
    FAIL() << "accepted";
  } catch (const PeerCheckError& e) {
    EXPECT_EQ(std::string(e.what()), "Refusing to use the daemon port file " + file.string() +
                                         ": it belongs to uid 65534, not to the current user (uid 0)");
  }
  ::close(fd);
}

// A listening socket on an ephemeral port: IPv4 at 127.0.0.1, or the IPv6 wildcard.
int listenOn(bool v6, int* port) {
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed storage leaves the port at 0, which makes bind pick a free one; getsockname then reads
  // it back.
  sockaddr_storage storage{};
  socklen_t len = 0;
  if (v6) {
    int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_any;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0 || ::listen(fd, 4) != 0) return -1;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len);
  *port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  // The caller closes the descriptor; the port counts as listening only until then.
  return fd;
}

TEST(LoopbackListenerUids, NetlinkAndProcAgree) {
  for (bool v6 : {false, true}) {
    int port = 0;
    const int fd = listenOn(v6, &port);
    ASSERT_GE(fd, 0);
    // Both lookups run while the listener is open, and each must find exactly one owner.
    auto viaNetlink = sockDiagLoopbackListenerUids(port);
    ASSERT_TRUE(viaNetlink.has_value()) << viaNetlink.error().message();
    EXPECT_THAT(*viaNetlink, ElementsAre(::geteuid())) << (v6 ? "v6" : "v4");
    // An IPv6 socket is listed in tcp6 only, even when it accepts IPv4 connections.
    const std::string table = testing_support::readFile(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    EXPECT_THAT(loopbackListenerUids(table, port), ElementsAre(::geteuid())) << (v6 ? "v6" : "v4");
    ::close(fd);
  }
}

TEST(CheckLoopbackListener, OwnListenerPassesAndAFreePortIsRefused) {
  int port = 0;
  const int fd = listenOn(true, &port);
  ASSERT_GE(fd, 0);
  EXPECT_NO_THROW(checkLoopbackListener(port));
  ::close(fd);
  try {
    // No connection was ever made to the port, so closing the socket leaves no listening entry for
    // it.
    checkLoopbackListener(port);
    FAIL() << "accepted a port nobody listens on";
  } catch (const PeerCheckError& e) {
    EXPECT_THAT(e.what(), HasSubstr("the kernel lists no socket listening on that port"));
  }
}

}  // namespace
}  // namespace vorn::client
