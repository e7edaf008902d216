/*
 * Drains input streams in a loop, either into one string or piece by piece into a consumer such as
 * a message digest. In both loops only a negative read ends the stream; a read of 0 bytes goes on.
 */
#include "pelorand/cache/download/file_util.h"

#include "pelorand/cache/download/crypto_library.h"

#include <stdexcept>
#include <vector>

namespace pelorand::cache {

std::string FileUtil::readFully(const std::function<std::unique_ptr<InputStream>()>& supplier) {
  std::unique_ptr<InputStream> stream = supplier();
  try {
    std::string content = readFullyUnsafe(*stream);
    stream->close();
    return content;
  } catch (...) {
    // A failure to close is swallowed here so that the `throw` below passes on the first
    // exception. If the close above was what failed, the stream is closed a second time.
    try {
      stream->close();
    } catch (...) {
    }
    throw;
  }
}

std::string FileUtil::readFullyUnsafe(InputStream& stream) {
  std::string out;
  out.reserve(32);
  char chunk[16384];
  for (;;) {
    std::int64_t n = stream.read(chunk, sizeof chunk);
    if (n < 0) return out;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

void FileUtil::withContent(InputStream& stream, const Consumer& consumer, std::int64_t bufferSize) {
  // A zero-sized buffer could never reach the end of the stream.
  if (bufferSize < 1) throw std::invalid_argument("buffer size below 1: " + std::to_string(bufferSize));
  std::vector<char> buffer(static_cast<std::size_t>(bufferSize));
  for (;;) {
    std::int64_t n = stream.read(buffer.data(), buffer.size());
    if (n < 0) return;
    consumer(buffer.data(), static_cast<std::size_t>(n));
  }
}

void FileUtil::UpdateDigest::operator()(const char* buffer, std::size_t count) const {
  // The digest call answers 1 for success, and any other answer stops the whole read.
  if (CryptoLibrary::get().digestUpdate(md, buffer, count) != 1) throw std::runtime_error("message digest update failed");
}

}  // namespace pelorand::cache
