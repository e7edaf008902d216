/*
 * Refuses a daemon whose files or listening socket belong to another user. checkPrivateToUser
 * looks at an open file or folder. checkLoopbackListener collects the owners of the sockets
 * listening on a port, by a netlink dump or, if that fails, by parsing the tables under /proc/net,
 * and compares them with the effective user. Both sources pass their addresses through the
 * takesLoopbackV4 overloads, so they agree on which listeners count.
 */
#include "vorn/client/peer_check.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "pelorand/os/descriptor_io.h"
#include "pelorand/os/file_io.h"

namespace vorn::client {
namespace {

// The value of TCP_LISTEN, which the state column of /proc/net/tcp prints in hex as "0A".
constexpr unsigned kTcpListen = 0x0A;

// The whole text must be hex digits that fit 32 bits: "1F90" gives 8080, while empty text, a
// trailing stray character or a value that is too large gives nullopt.
[[nodiscard]] std::optional<std::uint32_t> parseHex32(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool takesLoopbackV4(const in_addr& address) {
  return address.s_addr == htonl(INADDR_LOOPBACK) || address.s_addr == htonl(INADDR_ANY);
}

bool takesLoopbackV4(const in6_addr& address) {
  static constexpr std::array<unsigned char, 16> mappedLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
  return IN6_IS_ADDR_UNSPECIFIED(&address) || std::memcmp(address.s6_addr, mappedLoopback.data(), 16) == 0;
}

// The kernel prints an address as the words of its in-memory form, each in host order.
bool takesLoopbackV4(std::string_view hex) {
  if (hex.size() == 8) {
    auto word = parseHex32(hex);
    if (!word) return false;
    in_addr address{};
    address.s_addr = *word;
    return takesLoopbackV4(address);
  }
  if (hex.size() != 32) return false;
  in6_addr address{};
  for (int i = 0; i < 4; ++i) {
    auto word = parseHex32(hex.substr(static_cast<std::size_t>(i) * 8, 8));
    if (!word) return false;
    std::memcpy(address.s6_addr + i * 4, &*word, 4);
  }
  return takesLoopbackV4(address);
}

// Must be called straight after the failing call, before anything else can change errno.
[[nodiscard]] std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// One dump of the listening TCP sockets of `family`, appending the owners of those that take
// connections to 127.0.0.1:`port`.
[[nodiscard]] std::error_code dumpListeners(int netlink, std::uint8_t family, int port, std::vector<uid_t>& owners) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = family;
  message.request.sdiag_family = family;
  message.request.sdiag_protocol = IPPROTO_TCP;
  // A bit mask indexed by state number: TCP_LISTEN is 10, so this is 1024 and leaves out sockets
  // in other states.
  message.request.idiag_states = 1U << TCP_LISTEN;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    return lastError();
  }
  // Aligned because the bytes are read in place as nlmsghdr structures.
  alignas(nlmsghdr) char buffer[16384];
  // The reply to a dump can span several datagrams, each with several messages, so reading goes on
  // until NLMSG_DONE or an error.
  for (;;) {
    ssize_t n = ::recv(netlink, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lastError();
    if (n == 0) return std::make_error_code(std::errc::protocol_error);
    auto length = static_cast<unsigned>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, length); h = NLMSG_NEXT(h, length)) {
      if (h->nlmsg_type == NLMSG_DONE) return {};
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        // The kernel sends errno values negated, so -2 becomes ENOENT. Zero would be a plain
        // acknowledgement, which does not end a dump and is reported as EPROTO.
        return std::error_code(error->error < 0 ? -error->error : EPROTO, std::generic_category());
      }
      // The length is checked before the payload is read as an inet_diag_msg.
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // The request names no port, so other listeners arrive too and are dropped here. The port is
      // in network byte order.
      if (ntohs(socket->id.idiag_sport) != port) continue;
      bool takes = false;
      if (socket->idiag_family == AF_INET) {
        in_addr address{};
        // idiag_src has room for an IPv6 address; an IPv4 one fills just its first word, already
        // in network order.
        std::memcpy(&address, socket->id.idiag_src, sizeof address);
        takes = takesLoopbackV4(address);
      } else if (socket->idiag_family == AF_INET6) {
        in6_addr address{};
        std::memcpy(&address, socket->id.idiag_src, sizeof address);
        takes = takesLoopbackV4(address);
      }
      if (takes) owners.push_back(socket->idiag_uid);
    }
  }
}

// The owners from /proc/net/tcp and /proc/net/tcp6, for kernels without sock_diag netlink.
std::vector<uid_t> procListenerUids(int port) {
  std::vector<uid_t> owners;
  for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto table = pelorand::os::readFile(file);
    if (!table) {
      // Other read errors are thrown, because a skipped table could hide a listener owned by
      // someone else.
      if (table.error() == std::errc::no_such_file_or_directory) continue;  // no IPv6 on this machine
      throw PeerCheckError(fmt::format("Refusing to connect to the daemon on 127.0.0.1:{}: cannot read {}: {}", port,
                                       file, table.error().message()));
    }
    for (uid_t uid : loopbackListenerUids(*table, port)) owners.push_back(uid);
  }
  return owners;
}

// Splits at runs of spaces, since the kernel pads its columns. The pieces are views into `line`
// and last no longer than its text.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    if (end > pos) out.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// The mask drops the file type bits, so 0100664 is shown as "0664".
std::string modeText(mode_t mode) { return fmt::format("{:04o}", mode & 07777); }

}  // namespace

void checkPrivateToUser(int fd, std::string_view what, const std::filesystem::path& path) {
  struct stat st {};
  // Inspects the open descriptor rather than the path, which might name another file by now;
  // `path` serves the messages alone.
  if (::fstat(fd, &st) != 0) {
    throw std::system_error(errno, std::generic_category(), fmt::format("Cannot inspect the {} {}", what, path.string()));
  }
  const uid_t me = ::geteuid();
  if (st.st_uid != me) {
    throw PeerCheckError(fmt::format("Refusing to use the {} {}: it belongs to uid {}, not to the current user (uid {})",
                                     what, path.string(), st.st_uid, me));
  }
  // The group may write: under umask 002 each user has a private group, and that is the
  // mode the daemon's files get there.
  if ((st.st_mode & S_IWOTH) != 0) {
    throw PeerCheckError(fmt::format("Refusing to use the {} {}: it is writable by others (mode {})",
                                     what, path.string(), modeText(st.st_mode)));
  }
}

std::vector<uid_t> loopbackListenerUids(std::string_view table, int port) {
  std::vector<uid_t> owners;
  std::size_t pos = table.find('\n');  // the first line holds the column titles
  // `pos` rests on the newline before the next line to read. A table without any newline yields no
  // owners.
  while (pos != std::string_view::npos && pos < table.size()) {
    std::size_t end = table.find('\n', pos + 1);
    std::string_view line = table.substr(pos + 1, end == std::string_view::npos ? std::string_view::npos : end - pos - 1);
    pos = end;
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
    std::vector<std::string_view> f = fields(line);
    // The uid is the eighth field, so a shorter line, such as an empty one, cannot be used.
    if (f.size() < 8) continue;
    // Splits address from port: "0100007F:1F90" is address "0100007F" and port 8080.
    const std::size_t colon = f[1].rfind(':');
    if (colon == std::string_view::npos) continue;
    auto localPort = parseHex32(f[1].substr(colon + 1));
    auto state = parseHex32(f[3]);
    if (!localPort || !state || *state != kTcpListen || static_cast<int>(*localPort) != port) continue;
    if (!takesLoopbackV4(f[1].substr(0, colon))) continue;
    uid_t uid = 0;
    auto [uidEnd, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
    if (ec != std::errc() || uidEnd != f[7].data() + f[7].size()) continue;
    owners.push_back(uid);
  }
  return owners;
}

[[nodiscard]] std::expected<std::vector<uid_t>, std::error_code> sockDiagLoopbackListenerUids(int port) {
  pelorand::os::OwnedFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (netlink.get() < 0) return std::unexpected(lastError());
  std::vector<uid_t> owners;
  // One socket serves both dumps in turn: the first is read up to its NLMSG_DONE before the second
  // is requested, and both append to `owners`.
  for (std::uint8_t family : {std::uint8_t{AF_INET}, std::uint8_t{AF_INET6}}) {
    std::error_code ec = dumpListeners(netlink.get(), family, port, owners);
    // A kernel without IPv6 has no table to dump for it.
    if (ec && !(family == AF_INET6 && ec == std::errc::no_such_file_or_directory)) return std::unexpected(ec);
  }
  return owners;
}

void checkLoopbackListener(int port) {
  // The netlink dump asks for the listening sockets alone; /proc/net/tcp lists every
  // connection of the machine, which takes milliseconds to read on a busy one.
  auto listed = sockDiagLoopbackListenerUids(port);
  // Any netlink failure leads to the /proc tables, and a failure to read those is thrown as a
  // refusal.
  std::vector<uid_t> owners = listed ? std::move(*listed) : procListenerUids(port);
  const uid_t me = ::geteuid();
  // Without this check the loop below would accept an empty list.
  if (owners.empty()) {
    throw PeerCheckError(fmt::format(
        "Refusing to connect to the daemon on 127.0.0.1:{}: the kernel lists no socket listening on that port",
        port));
  }
  for (uid_t uid : owners) {
    if (uid != me) {
      throw PeerCheckError(fmt::format(
          "Refusing to connect to the daemon on 127.0.0.1:{}: the socket listening there belongs to uid {}, not to "
          "the current user (uid {})",
          port, uid, me));
    }
  }
}

}  // namespace vorn::client
