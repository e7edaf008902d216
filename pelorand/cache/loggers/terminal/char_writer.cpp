/*
 * Buffers text under a mutex and sends it in one call per flush.
 */
#include "pelorand/cache/loggers/terminal/char_writer.h"

#include "pelorand/os/descriptor_io.h"

#include <system_error>

namespace pelorand::cache::internal {

void FdWriter::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  buffer_ += text;
}

void FdWriter::flush() {
  std::lock_guard lock(mutex_);
  if (buffer_.empty()) return;
  // Taken out before the write, so a refused flush drops its text instead of repeating it.
  std::string out = std::move(buffer_);
  buffer_.clear();
  if (auto error = os::writeFully(fd_, out)) throw std::system_error(error, "writing progress output");
}

}  // namespace pelorand::cache::internal
