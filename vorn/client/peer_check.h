// Checks that the daemon the client is about to talk to belongs to the current user, before
// the handshake hands it the whole environment: the daemon folder and its "socketPort" file
// are the user's own and writable by no other users, and the socket listening on the port is
// the user's too (as the kernel's socket table says: asked through sock_diag netlink, which
// can list the listening sockets alone, else read from /proc/net/tcp and /proc/net/tcp6).
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace vorn::client {

// A refusal to trust the daemon; the message says what was refused and why.
class PeerCheckError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws PeerCheckError when the file or folder open as `fd` (found at `path`) does not
// belong to the effective user or is writable by others (its group may write). `what` names it in
// the message ("daemon folder", "daemon port file").
void checkPrivateToUser(int fd, std::string_view what, const std::filesystem::path& path);

// The owners of the sockets in `table`, the text of /proc/net/tcp or /proc/net/tcp6, that
// listen on `port` at an address taking connections to 127.0.0.1: 127.0.0.1 itself, the
// IPv4 wildcard, the IPv6 wildcard and ::ffff:127.0.0.1.
std::vector<uid_t> loopbackListenerUids(std::string_view table, int port);

// The same owners, asked from the kernel through a sock_diag netlink dump of the TCP sockets
// in the listening state. Fails when this netlink family is not available.
[[nodiscard]] std::expected<std::vector<uid_t>, std::error_code> sockDiagLoopbackListenerUids(int port);

// Throws PeerCheckError unless some socket listens on 127.0.0.1:`port` and every such
// socket belongs to the effective user.
void checkLoopbackListener(int port);

}  // namespace vorn::client
