// Reading input streams: whole into memory, or chunk by chunk into a consumer such as a
// message digest.
#pragma once

#include "pelorand/cache/download/streams.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pelorand::cache {

struct FileUtil {
  // Gets handed each chunk read (the buffer and the count, possibly 0).
  using Consumer = std::function<void(const char* buffer, std::size_t count)>;

  // The whole stream; the supplier is asked once and the stream is closed afterwards, also
  // when reading fails. A failing supplier closes nothing.
  static std::string readFully(const std::function<std::unique_ptr<InputStream>()>& supplier);
  // Reads to the end in reads of at most 16384 bytes; does not close the stream.
  static std::string readFullyUnsafe(InputStream& stream);
  // Hands every read of at most `bufferSize` bytes to the consumer until the end; a negative
  // size below 1 is an argument error raised before reading. Does not close the stream.
  static void withContent(InputStream& stream, const Consumer& consumer, std::int64_t bufferSize);

  // A consumer that feeds a message digest.
  struct UpdateDigest {
    EVP_MD_CTX* md;
    void operator()(const char* buffer, std::size_t count) const;
  };
};

}  // namespace pelorand::cache
