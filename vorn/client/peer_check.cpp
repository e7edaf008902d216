#include "vorn/client/peer_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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

#include "vorn/constants/file_io.h"

namespace vorn::client {
namespace {

constexpr unsigned kTcpListen = 0x0A;

std::optional<std::uint32_t> parseHex32(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The kernel prints an address as the words of its in-memory form, each in host order.
bool acceptsLoopbackV4(std::string_view hex) {
  if (hex.size() == 8) {
    auto word = parseHex32(hex);
    return word && (*word == htonl(INADDR_LOOPBACK) || *word == htonl(INADDR_ANY));
  }
  if (hex.size() != 32) return false;
  in6_addr address{};
  for (int i = 0; i < 4; ++i) {
    auto word = parseHex32(hex.substr(static_cast<std::size_t>(i) * 8, 8));
    if (!word) return false;
    std::memcpy(address.s6_addr + i * 4, &*word, 4);
  }
  if (IN6_IS_ADDR_UNSPECIFIED(&address)) return true;
  static constexpr std::array<unsigned char, 16> mappedLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
  return std::memcmp(address.s6_addr, mappedLoopback.data(), 16) == 0;
}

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

std::string modeText(mode_t mode) { return fmt::format("{:04o}", mode & 07777); }

}  // namespace

void checkPrivateToUser(int fd, std::string_view what, const std::filesystem::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    throw std::system_error(errno, std::generic_category(), fmt::format("Cannot inspect the {} {}", what, path.string()));
  }
  const uid_t me = ::geteuid();
  if (st.st_uid != me) {
    throw PeerCheckError(fmt::format("Refusing to use the {} {}: it belongs to uid {}, not to the current user (uid {})",
                                     what, path.string(), st.st_uid, me));
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw PeerCheckError(fmt::format("Refusing to use the {} {}: it is writable by its group or by others (mode {})",
                                     what, path.string(), modeText(st.st_mode)));
  }
}

std::vector<uid_t> loopbackListenerUids(std::string_view table, int port) {
  std::vector<uid_t> owners;
  std::size_t pos = table.find('\n');  // the first line holds the column titles
  while (pos != std::string_view::npos && pos < table.size()) {
    std::size_t end = table.find('\n', pos + 1);
    std::string_view line = table.substr(pos + 1, end == std::string_view::npos ? std::string_view::npos : end - pos - 1);
    pos = end;
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
    std::vector<std::string_view> f = fields(line);
    if (f.size() < 8) continue;
    const std::size_t colon = f[1].rfind(':');
    if (colon == std::string_view::npos) continue;
    auto localPort = parseHex32(f[1].substr(colon + 1));
    auto state = parseHex32(f[3]);
    if (!localPort || !state || *state != kTcpListen || static_cast<int>(*localPort) != port) continue;
    if (!acceptsLoopbackV4(f[1].substr(0, colon))) continue;
    uid_t uid = 0;
    auto [uidEnd, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
    if (ec != std::errc() || uidEnd != f[7].data() + f[7].size()) continue;
    owners.push_back(uid);
  }
  return owners;
}

void checkLoopbackListener(int port) {
  std::vector<uid_t> owners;
  for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto table = constants::readFile(file);
    if (!table) {
      if (table.error() == std::errc::no_such_file_or_directory) continue;  // no IPv6 on this machine
      throw PeerCheckError(fmt::format("Refusing to connect to the daemon on 127.0.0.1:{}: cannot read {}: {}", port,
                                       file, table.error().message()));
    }
    for (uid_t uid : loopbackListenerUids(*table, port)) owners.push_back(uid);
  }
  const uid_t me = ::geteuid();
  if (owners.empty()) {
    throw PeerCheckError(fmt::format(
        "Refusing to connect to the daemon on 127.0.0.1:{}: no listening socket on that port is listed in "
        "/proc/net/tcp or /proc/net/tcp6",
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
