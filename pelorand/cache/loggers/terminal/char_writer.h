// The character writer that progress output goes through, and its two forms: a buffered
// writer over a descriptor (standard error in the process) and an in-memory one for tests.
// Writes gather in a buffer; `flush` hands the whole buffer to the descriptor in one write,
// so a frame or a line reaches the terminal whole. Both forms take calls from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelorand::cache::internal {

class CharWriter {
 public:
  virtual ~CharWriter() = default;
  virtual void write(std::string_view text) = 0;
  // Sends what was written; throws std::system_error when the descriptor refuses it.
  virtual void flush() = 0;
};

class FdWriter final : public CharWriter {
 public:
  // Does not own `fd`.
  explicit FdWriter(int fd) : fd_(fd) {}
  void write(std::string_view text) override;
  void flush() override;

 private:
  const int fd_;
  std::mutex mutex_;
  std::string buffer_;
};

// Keeps every write; `flushes()` lists what each flush sent, so a test sees frame borders.
class StringWriter final : public CharWriter {
 public:
  void write(std::string_view text) override {
    std::lock_guard lock(mutex_);
    pending_ += text;
    all_ += text;
    ++writes_;
  }
  void flush() override {
    std::lock_guard lock(mutex_);
    flushed_.push_back(std::move(pending_));
    pending_.clear();
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return all_;
  }
  std::vector<std::string> flushes() const {
    std::lock_guard lock(mutex_);
    return flushed_;
  }
  std::size_t writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    pending_.clear();
    all_.clear();
    flushed_.clear();
    writes_ = 0;
  }

 private:
  mutable std::mutex mutex_;
  std::string pending_, all_;
  std::vector<std::string> flushed_;
  std::size_t writes_ = 0;
};

}  // namespace pelorand::cache::internal
