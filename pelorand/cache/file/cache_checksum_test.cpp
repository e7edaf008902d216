/*
 * Runs the digest reader over stored outputs of the usual checksum tools, then over hand-made
 * layouts, and checks the byte-to-number conversion by itself. Both tables feed each row to
 * parseRawChecksum and print the row's file or name when it fails. Expected texts are in number
 * form, lower case and without leading zeros, so an input in another form is compared with its
 * normalized text. An absent expectation means that the input must give no digest.
 */
#include "pelorand/cache/file/cache_checksum.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace pelorand::cache {
namespace {

// Both digests start with a non-zero digit, so their number form keeps all 40 and 32 digits and
// can be compared as written.
const std::string sha1 = "61653d05e133db069033356f96cd79502b5ac550";
const std::string md5 = "f123456789abcdef0123456789abcdef";

std::string fixture(const char* name) { return testing_support::readFile(std::string(VORN_TESTDATA) + "/checksums/" + name); }

TEST(CacheChecksumTest, OutputsOfTheUsualTools) {
  // Cut from the fixtures themselves, which works while the digest opens the file, in lower case
  // and without a leading zero.
  const std::string md5sum = fixture("a.jar.md5sum").substr(0, 32);
  const std::string sha256 = fixture("a.jar.sha256sum").substr(0, 64);
  struct Case {
    const char* file;
    std::string expected;
  };
  const Case cases[] = {
      {"a.jar.sha1sum", sha1},    {"a.jar.sha1tag", sha1},   {"a.jar.openssl", sha1},
      {"a.jar.sha1bin", sha1},    {"a.jar.md5bin", md5sum},  {"a.jar.md5sum", md5sum},
      {"a.jar.sha256sum", sha256},
  };
  for (const auto& c : cases) EXPECT_EQ(CacheChecksum::parseRawChecksum(fixture(c.file)), c.expected) << c.file;
}

TEST(CacheChecksumTest, Layouts) {
  const std::string upper = "61653D05E133DB069033356F96CD79502B5AC550";
  const std::string arabic6 = "\xd9\xa6";  // ARABIC-INDIC DIGIT SIX
  std::string arabicDigest = sha1;
  std::string withArabic;
  // Each of the five sixes becomes a two-byte character: 40 digits then take 45 bytes, so a digest
  // length counted in bytes would not match.
  for (char c : arabicDigest) withArabic += c == '6' ? arabic6 : std::string(1, c);
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> expected;
  };
  // The pass rows turn on length. 32 digits joined with "deadbeef" make 40, a digest length, so
  // the join wins; with "abc" they make 35, so the first group alone is taken. Joining is tried on
  // all lines first, which is why a bare second line beats a digest before a file name.
  const Case cases[] = {
      {"bare", sha1, sha1},
      {"bare with line feed", sha1 + "\n", sha1},
      {"upper case", upper + "\r\n", sha1},
      {"mixed case", "61653d05E133DB069033356f96cd79502b5ac550", sha1},
      {"blanks inside and around", "  61653d05 e133db06 9033356f 96cd7950 2b5ac550  \r", sha1},
      {"leading zeros", "00000000000000000000000000000001", "1"},
      {"all zeros", std::string(40, '0') + "\n", "0"},
      {"a first line beyond any digest", std::string(129, 'a') + "\n" + sha1, sha1},
      {"16 printable bytes are raw", "0123456789abcdef", "30313233343536373839616263646566"},
      {"raw with high first byte", std::string("\x80") + std::string(19, '\x01'), "80" + [] {
         // Each byte gives two digits, so zeros inside the number stay; only those at its front
         // go.
         std::string s;
         for (int i = 0; i < 19; ++i) s += "01";
         return s;
       }()},
      {"32 binary bytes are text", std::string(32, '\x01'), std::nullopt},
      {"32 hex bytes as text", md5, md5},
      {"empty", "", std::nullopt},
      {"blank lines", "\n \n\t\r\n", std::nullopt},
      {"33 digits", sha1.substr(0, 33), std::nullopt},
      {"pass 1 joins a hex name", md5 + " deadbeef", md5 + "deadbeef"},
      {"pass 2 when the join has no length", md5 + " abc", md5},
      {"first qualifying line wins", md5 + "\n" + sha1, md5},
      {"pass 1 beats pass 2 of an earlier line", sha1 + "  a.jar\n" + md5, md5},
      {"groups and a file name", "61653d05 e133db06 9033356f 96cd7950 2b5ac550  a.jar", sha1},
      {"carriage returns only", "x\r" + sha1 + "\r", sha1},
      {"digits of another script", withArabic, sha1},
      {"no-break space is no blank", md5.substr(0, 16) + "\xc2\xa0" + md5.substr(16), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CacheChecksum::parseRawChecksum(c.content), c.expected) << c.name;
}

TEST(CacheChecksumTest, BytesAsNumber) {
  // The explicit length 3 is needed because the literal starts with a zero byte. 00 0a ff reads as
  // 000aff, hence "aff".
  EXPECT_EQ(CacheChecksum::hexOfBytes(std::string("\x00\x0a\xff", 3)), "aff");
  EXPECT_EQ(CacheChecksum::hexOfBytes(std::string(4, '\0')), "0");
}

}  // namespace
}  // namespace pelorand::cache
