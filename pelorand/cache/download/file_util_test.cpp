/*
 * Runs the stream helpers against scripted streams that control how much each read returns and
 * when one fails, then against real files, a real digest and gzip data. The scripted stream notes
 * the size of every read and counts closes, which lets the tests check who closes a stream and
 * that bad arguments are refused before any reading. The digest test joins the pieces: file
 * stream, chunked reading and digest consumer.
 */
#include "pelorand/cache/download/file_util.h"

#include "pelorand/cache/download/cache_test_support.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include "pelorand/cache/download/crypto_library.h"
#include <zlib.h>

#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelorand::cache {
namespace {

// Answers a scripted list of read sizes (0 included), then the end; records the sizes asked.
class ScriptedStream final : public InputStream {
 public:
  ScriptedStream(std::string bytes, std::deque<int> counts) : bytes_(std::move(bytes)), counts_(std::move(counts)) {}
  std::int64_t read(char* buffer, std::size_t size) override {
    asked.push_back(size);
    // The current read is already in `asked`, so `failAt` is the number of reads that succeed
    // first: 0 fails the first read, and -1 never fails.
    if (failAt >= 0 && static_cast<int>(asked.size()) > failAt) throw std::runtime_error("read failed");
    if (pos_ >= bytes_.size()) return -1;
    std::size_t n = size;
    if (!counts_.empty()) {
      // A scripted count is cut to the size asked for and the rest is dropped, not carried over: 5
      // with a buffer of 4 gives 4 bytes. Once the script is used up, reads fill the buffer as far
      // as the bytes last.
      n = std::min<std::size_t>(n, static_cast<std::size_t>(counts_.front()));
      counts_.pop_front();
    }
    n = std::min(n, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<std::int64_t>(n);
  }
  void close() override { ++closed; }
  std::vector<std::size_t> asked;
  int closed = 0;
  int failAt = -1;

 private:
  std::string bytes_;
  std::deque<int> counts_;
  std::size_t pos_ = 0;
};

TEST(FileUtil, ReadFullyUnsafeReadsEverythingInPiecesOfAtMost16K) {
  ScriptedStream empty("", {});
  EXPECT_EQ(FileUtil::readFullyUnsafe(empty), "");
  std::string big(40000, 'x');
  // Neighbouring bytes differ, so a chunk put together a few bytes off would show, which a run of
  // one letter would hide. The 40000 bytes need reads of 16384, 16384 and 7232.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ScriptedStream s(big, {});
  EXPECT_EQ(FileUtil::readFullyUnsafe(s), big);
  for (auto n : s.asked) EXPECT_LE(n, 16384u);
  // Closing is left to the caller here, unlike with `readFully`.
  EXPECT_EQ(s.closed, 0);
}

TEST(FileUtil, ReadFullyClosesTheStreamAlsoWhenReadingFails) {
  ScriptedStream* seen = nullptr;
  auto supply = [&](int failAt) {
    return [&, failAt]() -> std::unique_ptr<InputStream> {
      auto s = std::make_unique<ScriptedStream>(std::string(100, 'a'), std::deque<int>{10});
      s->failAt = failAt;
      seen = s.get();
      return s;
    };
  };
  // The stream dies with the call; count closes through a shared flag instead.
  struct Counted final : InputStream {
    int* closes;
    bool fail;
    explicit Counted(int* c, bool f) : closes(c), fail(f) {}
    std::int64_t read(char*, std::size_t) override {
      if (fail) throw std::runtime_error("read failed");
      return -1;
    }
    // The counter lives outside the stream, so it can still be read after `readFully` has
    // destroyed the stream.
    void close() override { ++*closes; }
  };
  int closes = 0;
  EXPECT_EQ(FileUtil::readFully([&] { return std::make_unique<Counted>(&closes, false); }), "");
  EXPECT_EQ(closes, 1);
  EXPECT_THROW(FileUtil::readFully([&] { return std::make_unique<Counted>(&closes, true); }), std::runtime_error);
  // One more than before: the failing read led to exactly one close, and its own exception still
  // came through.
  EXPECT_EQ(closes, 2);
  EXPECT_THROW(FileUtil::readFully([]() -> std::unique_ptr<InputStream> { throw std::runtime_error("no stream"); }),
               std::runtime_error);
  // The script holds a single read of 10 bytes; the other 90 come in the next one, so a short read
  // must not be taken for the end.
  EXPECT_EQ(FileUtil::readFully(supply(-1)), std::string(100, 'a'));
  (void)seen;
}

TEST(FileUtil, WithContentHandsEveryReadIncludingEmptyOnes) {
  // With a buffer of 4, the script 3, 0, 5 gives "abc", an empty chunk and "defg", as the 5 is cut
  // to 4. The script is then empty and the last byte comes as "h".
  ScriptedStream s("abcdefgh", {3, 0, 5});
  std::vector<std::string> chunks;
  FileUtil::withContent(s, [&](const char* b, std::size_t n) { chunks.emplace_back(b, n); }, 4);
  EXPECT_EQ(chunks, (std::vector<std::string>{"abc", "", "defg", "h"}));
  for (auto n : s.asked) EXPECT_EQ(n, 4u);
  ScriptedStream t("x", {});
  EXPECT_THROW(FileUtil::withContent(t, [](const char*, std::size_t) {}, -1), std::invalid_argument);
  EXPECT_THROW(FileUtil::withContent(t, [](const char*, std::size_t) {}, 0), std::invalid_argument);
  // The size is checked before the first read, so a refused call leaves the stream where it was.
  EXPECT_TRUE(t.asked.empty());
}

TEST(FileUtil, UpdateDigestOverAFileGivesItsSha1) {
  testing_support::TempDir dir;
  auto path = dir.write("a.txt", "hello\n");
  FileInputStream in(path);
  const CryptoLibrary& crypto = CryptoLibrary::get();
  EVP_MD* sha1 = crypto.mdFetch(nullptr, "SHA-1", nullptr);
  ASSERT_NE(sha1, nullptr);
  EVP_MD_CTX* md = crypto.ctxNew();
  ASSERT_EQ(crypto.digestInit(md, sha1, nullptr), 1);
  // Chunks of 2 split the 6 bytes into three updates, so the digest must come out right across
  // chunk borders.
  FileUtil::withContent(in, FileUtil::UpdateDigest{md}, 2);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  crypto.digestFinal(md, out, &len);
  // The context was set up with the digest, so it is freed first and the fetched digest after it.
  crypto.ctxFree(md);
  crypto.mdFree(sha1);
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    // Room for two hex digits and the terminating zero.
    char b[3];
    std::snprintf(b, sizeof b, "%02x", out[i]);
    hex += b;
  }
  EXPECT_EQ(hex, "f572d396fae9206628714fb2ce00f72e94f2258f");
}

using testing_support::gzip;

TEST(Streams, GzipDecodesWholeAndRefusesBrokenInput) {
  std::string text;
  // Comes to 48890 bytes, more than one 16384-byte read can take, so the decoder has to keep its
  // state between reads.
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  auto ok = gzipInputStream(std::make_unique<MemoryInputStream>(gzip(text)), 64);
  EXPECT_EQ(FileUtil::readFullyUnsafe(*ok), text);

  std::string packed = gzip(text);
  // Half of the packed bytes must end in an exception, not in a shorter text that looks complete.
  // Creating the decoder already succeeds on bad input; the failure only shows on reading.
  auto truncated = gzipInputStream(std::make_unique<MemoryInputStream>(packed.substr(0, packed.size() / 2)), 64);
  EXPECT_THROW(FileUtil::readFullyUnsafe(*truncated), std::runtime_error);
  auto garbage = gzipInputStream(std::make_unique<MemoryInputStream>("not gzip at all"), 64);
  EXPECT_THROW(FileUtil::readFullyUnsafe(*garbage), std::runtime_error);
}

TEST(Streams, FileStreamsNameThePathOnFailure) {
  testing_support::TempDir dir;
  try {
    FileInputStream in(dir / "missing");
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "missing").string()), std::string::npos);
  }
  {
    FileOutputStream out(dir / "o", FileOutputStream::Mode::Truncate);
    out.write("abc", 3);
    out.close();
    // The downloader's clean-up closes again after a close: that one does nothing.
    EXPECT_NO_THROW(out.close());
  }
  {
    FileOutputStream out(dir / "o", FileOutputStream::Mode::Append);
    // No explicit close: the bytes must have reached the file by the time the stream goes out of
    // scope, since the file is read right after.
    out.write("de", 2);
  }
  EXPECT_EQ(testing_support::readFile(dir / "o"), "abcde");
}

}  // namespace
}  // namespace pelorand::cache
