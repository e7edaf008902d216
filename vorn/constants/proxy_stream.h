// The framing of a daemon's answer on the connection, and its reader, the output pump that
// splits it back into the launcher's standard output and standard error.
//
// Each frame starts with a header octet H: 0 is the end frame, followed by one octet with the
// exit code; 127 is a heartbeat without payload; 1 to 126 announce that many octets of
// standard output; 128 to 255 announce 256 - H octets of standard error.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "vorn/constants/runnable.h"

namespace vorn::constants {

class ProxyStream {
 public:
  static constexpr int END = 0;
  static constexpr int HEARTBEAT = 127;

  // Reads frames from `src` until the end frame or the end of the stream and writes each
  // complete chunk to `destOut` or `destErr`, in the order received, under `synchronizer`.
  // A chunk cut short by the end of the stream is dropped. Failed local writes are ignored,
  // so the end frame is still read.
  class Pumper : public Runnable {
   public:
    Pumper(int src, int destOut, int destErr, std::shared_ptr<std::mutex> synchronizer);
    void run() override;
    // 255 until an end frame arrives; -1 when the stream ends right after the end header.
    // Read it after the pump has ended.
    std::int32_t exitCode() const { return exitCode_.load(); }
    // True once a whole end frame (header and exit code) was read: an exit code of 255
    // without it means the daemon went away before it finished the run.
    bool receivedEndFrame() const { return receivedEndFrame_.load(); }

   private:
    std::atomic<std::int32_t> exitCode_{255};
    std::atomic<bool> receivedEndFrame_{false};
    int src_, destOut_, destErr_;
    std::shared_ptr<std::mutex> synchronizer_;
  };
};

}  // namespace vorn::constants
