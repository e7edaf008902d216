/*
 * Reads bytes from memory, a file descriptor or a gzip body and writes them to a file, turning
 * read and write failures into exceptions. The file streams own their descriptor and mark it
 * closed with -1, which later calls test. The gzip decoder owns the stream it wraps and refills
 * its own buffer from it whenever zlib runs out of input. Whether it stands between members
 * carries over from one read to the next, since that decides if the end of the source is a clean
 * end or a truncation.
 */
#include "pelorand/cache/download/streams.h"

#include "pelorand/os/file_io.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace pelorand::cache {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

}  // namespace

std::int64_t MemoryInputStream::read(char* buffer, std::size_t size) {
  if (pos_ >= bytes_.size()) return -1;
  // With 10 bytes held and 8 already read, a request for 4 gives 2, and the next call gives -1.
  std::size_t n = std::min(size, bytes_.size() - pos_);
  std::memcpy(buffer, bytes_.data() + pos_, n);
  pos_ += n;
  return static_cast<std::int64_t>(n);
}

FileInputStream::FileInputStream(const std::filesystem::path& path) : path_(path) {
  // Opened without blocking and checked on the descriptor, so that a FIFO cannot hold the
  // open for ever nor a device such as /dev/zero pass for a file that never ends.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) fail("cannot open", path);
  if (const std::error_code ec = os::checkRegularFile(fd_)) {
    // A constructor that throws gets no destructor call, so the descriptor is released here.
    close();
    throw std::system_error(ec, "cannot open " + path.string());
  }
}

FileInputStream::~FileInputStream() { close(); }

std::int64_t FileInputStream::read(char* buffer, std::size_t size) {
  if (fd_ < 0) throw std::runtime_error("stream closed: " + path_.string());
  // The system call also returns 0 for a zero-size request, which the loop below would take for
  // the end of the file.
  if (size == 0) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) return n;
    if (n == 0) return -1;
    if (errno != EINTR) fail("cannot read", path_);
  }
}

void FileInputStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FileOutputStream::FileOutputStream(const std::filesystem::path& path, Mode mode) : path_(path) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC);
  fd_ = ::open(path.c_str(), flags, 0644);
  if (fd_ < 0) fail("cannot open", path);
}

FileOutputStream::~FileOutputStream() {
  if (fd_ >= 0) ::close(fd_);
}

void FileOutputStream::write(const char* data, std::size_t size) {
  if (fd_ < 0) throw std::runtime_error("stream closed: " + path_.string());
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", path_);
    }
    // A write may take part of the data: if 4 of 10 bytes go, the loop comes back with the other
    // 6.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void FileOutputStream::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  // Forgotten before the close, so that a throw below leaves the destructor no descriptor to close
  // again.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail("cannot close", path_);
}

namespace {

class GzipInputStream final : public InputStream {
 public:
  GzipInputStream(std::unique_ptr<InputStream> source, std::size_t bufferSize)
      : source_(std::move(source)), in_(std::max<std::size_t>(bufferSize, 512)) {
    std::memset(&z_, 0, sizeof z_);
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer rather than its own
    // format.
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("cannot start a gzip decoder");
  }
  ~GzipInputStream() override { inflateEnd(&z_); }

  // Members follow one another until the body ends, as `gzip -dc` reads them; zero bytes
  // may pad the end, anything else after a member is corrupt.
  std::int64_t read(char* buffer, std::size_t size) override {
    if (size == 0) return 0;
    if (finished_) return -1;
    const auto wanted = static_cast<uInt>(std::min<std::size_t>(size, UINT32_MAX));
    z_.next_out = reinterpret_cast<Bytef*>(buffer);
    z_.avail_out = wanted;
    while (z_.avail_out == wanted && !finished_) {
      if (z_.avail_in == 0) {
        std::int64_t n = source_->read(in_.data(), in_.size());
        // Input that ends anywhere but after a complete member is a truncation, and so is a wholly
        // empty source, as the flag starts false.
        if (n < 0 && betweenMembers_) {
          finished_ = true;
          break;
        }
        if (n < 0) throw std::runtime_error("Unexpected end of ZLIB input stream");
        if (n == 0) continue;
        z_.next_in = reinterpret_cast<Bytef*>(in_.data());
        z_.avail_in = static_cast<uInt>(n);
      }
      if (betweenMembers_) {
        if (*z_.next_in == 0) {
          skipZeroPadding();
          finished_ = true;
          break;
        }
        // The reset leaves next_in and avail_in alone, so decoding goes on with the bytes of the
        // next member already buffered.
        if (inflateReset(&z_) != Z_OK) throw std::runtime_error("cannot restart the gzip decoder");
        betweenMembers_ = false;
      }
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        betweenMembers_ = true;
        continue;
      }
      // Z_BUF_ERROR only says that no progress was possible; the loop then fetches more input.
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        throw std::runtime_error(std::string("Corrupt GZIP stream: ") + (z_.msg ? z_.msg : "invalid data"));
      }
    }
    auto produced = static_cast<std::int64_t>(wanted - z_.avail_out);
    if (produced == 0 && finished_) return -1;
    return produced;
  }
  void close() override { source_->close(); }

 private:
  std::unique_ptr<InputStream> source_;
  std::vector<char> in_;
  z_stream z_;
  bool betweenMembers_ = false;
  bool finished_ = false;

  // Reads the rest of the body, which must hold zero bytes only.
  void skipZeroPadding() {
    for (;;) {
      for (; z_.avail_in > 0; ++z_.next_in, --z_.avail_in) {
        if (*z_.next_in != 0) throw std::runtime_error("Corrupt GZIP stream: data after the zero padding");
      }
      std::int64_t n = source_->read(in_.data(), in_.size());
      if (n < 0) return;
      z_.next_in = reinterpret_cast<Bytef*>(in_.data());
      z_.avail_in = static_cast<uInt>(n);
    }
  }
};

}  // namespace

std::unique_ptr<InputStream> gzipInputStream(std::unique_ptr<InputStream> source, std::size_t bufferSize) {
  return std::make_unique<GzipInputStream>(std::move(source), bufferSize);
}

}  // namespace pelorand::cache
