#include "vorn/constants/proxy_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "pelorand/os/descriptor_io.h"

namespace vorn::constants {

using pelorand::os::writeFully;
namespace {

// Input is read in large blocks: a block often holds many small chunks, and the complete ones
// among them go out together, gathered into one write per run of chunks of the same stream.
constexpr std::size_t kReadBuffer = 256 * 1024;

// Chunks of one stream that are complete in the read buffer and not yet written.
class PendingRun {
 public:
  explicit PendingRun(const std::shared_ptr<std::mutex>& synchronizer) : synchronizer_(*synchronizer) {
    data_.reserve(kReadBuffer);
  }

  void add(int fd, const unsigned char* chunk, std::size_t length) {
    if (fd != fd_) flush();
    fd_ = fd;
    data_.insert(data_.end(), chunk, chunk + length);
  }

  // Writes what is pending. A failed write loses those chunks and nothing else.
  void flush() {
    if (!data_.empty()) {
      std::lock_guard lock(synchronizer_);
      (void)writeFully(fd_, std::string_view(data_.data(), data_.size()));
    }
    data_.clear();
  }

 private:
  std::mutex& synchronizer_;
  int fd_ = -1;
  std::vector<char> data_;
};

}  // namespace

ProxyStream::Pumper::Pumper(int src, int destOut, int destErr, std::shared_ptr<std::mutex> synchronizer)
    : src_(src), destOut_(destOut), destErr_(destErr), synchronizer_(std::move(synchronizer)) {}

void ProxyStream::Pumper::run() {
  // Left unfilled: a short run touches only the pages its few frames reach.
  const std::unique_ptr<unsigned char[]> storage = std::make_unique_for_overwrite<unsigned char[]>(kReadBuffer);
  const std::span<unsigned char> buffer(storage.get(), kReadBuffer);
  PendingRun pending(synchronizer_);
  std::size_t begin = 0, end = 0;
  for (;;) {
    // Every complete frame in the buffer.
    while (begin < end) {
      const unsigned header = buffer[begin];
      if (header == END) {
        if (end - begin < 2) break;
        pending.flush();
        exitCode_.store(buffer[begin + 1]);
        receivedEndFrame_.store(true);
        return;  // the final flush has nothing left: every write above went straight out
      }
      if (header == HEARTBEAT) {
        ++begin;
        continue;
      }
      const bool out = header < 128;
      const std::size_t length = out ? header : 256 - header;
      if (end - begin < 1 + length) break;
      pending.add(out ? destOut_ : destErr_, buffer.data() + begin + 1, length);
      begin += 1 + length;
    }
    // Complete chunks go out before the next read, which may wait for the daemon.
    pending.flush();
    std::memmove(buffer.data(), buffer.data() + begin, end - begin);
    end -= begin;
    begin = 0;

    ssize_t n = ::read(src_, buffer.data() + end, buffer.size() - end);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // an I/O error ends the pump like the end of the stream
    if (n == 0) {
      // An end header with nothing after it; any partial chunk is dropped.
      if (end > 0 && buffer[0] == END) exitCode_.store(-1);
      return;
    }
    end += static_cast<std::size_t>(n);
  }
}

}  // namespace vorn::constants
