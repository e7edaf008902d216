// Byte streams the download engine reads and writes through: a response body, a local file,
// a gzip decoder over another stream. `read` gives the count read, or -1 at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace pelorand::cache {

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads at most `size` bytes; -1 at the end of the stream, 0 when nothing came this time.
  // Throws std::system_error or std::runtime_error on a read failure.
  virtual std::int64_t read(char* buffer, std::size_t size) = 0;
  virtual void close() {}
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void write(const char* data, std::size_t size) = 0;
  virtual void close() {}
};

// A stream over bytes held in memory.
class MemoryInputStream final : public InputStream {
 public:
  explicit MemoryInputStream(std::string bytes) : bytes_(std::move(bytes)) {}
  std::int64_t read(char* buffer, std::size_t size) override;

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// A regular file (a link to one followed) opened for reading; the descriptor is closed by
// `close` or the destructor.
class FileInputStream final : public InputStream {
 public:
  // Throws std::system_error naming the path when the file cannot be opened or is no
  // regular file (a folder, a FIFO, a device).
  explicit FileInputStream(const std::filesystem::path& path);
  ~FileInputStream() override;
  std::int64_t read(char* buffer, std::size_t size) override;
  void close() override;

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// A file opened for writing, truncated or appended to.
class FileOutputStream final : public OutputStream {
 public:
  enum class Mode { Truncate, Append };
  FileOutputStream(const std::filesystem::path& path, Mode mode);
  ~FileOutputStream() override;
  void write(const char* data, std::size_t size) override;
  // Throws when the final close fails (a late write error). The descriptor is let go of
  // either way, so a second close does nothing.
  void close() override;

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// Decodes a gzip stream read from `source`: every member in turn, trailing zero bytes
// ignored. A broken or truncated member, or other bytes after the last one, throws
// std::runtime_error("Corrupt GZIP stream ..." / "Unexpected end of ZLIB input stream").
std::unique_ptr<InputStream> gzipInputStream(std::unique_ptr<InputStream> source, std::size_t bufferSize);

}  // namespace pelorand::cache
