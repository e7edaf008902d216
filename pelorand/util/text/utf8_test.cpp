#include "pelorand/util/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorand::util {
namespace {

TEST(Utf8, DecodesOnlyWellFormedSequences) {
  struct Case {
    const char* what;
    std::string bytes;
    bool allowSurrogates;
    std::size_t length;  // 0: not a sequence
    char32_t cp;
  };
  const Case cases[] = {
      {"ASCII", "a", false, 1, U'a'},
      {"two bytes", "\xC3\xA9", false, 2, U'\u00E9'},
      {"three bytes", "\xE2\x82\xAC", false, 3, U'\u20AC'},
      {"four bytes", "\xF0\x9F\x98\x80", false, 4, U'\U0001F600'},
      {"overlong two bytes", "\xC0\xAF", false, 0, 0},
      {"overlong three bytes", "\xE0\x80\xAF", false, 0, 0},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false, 0, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, 0, 0},
      {"a surrogate", "\xED\xA0\x80", false, 0, 0},
      {"a surrogate when asked for", "\xED\xA0\x80", true, 3, 0xD800},
      {"a lone continuation byte", "\x80", false, 0, 0},
      {"cut short", "\xE2\x82", false, 0, 0},
      {"a broken continuation", "\xC3\x28", false, 0, 0},
  };
  for (const Case& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(utf8::decode(c.bytes, 0, cp, c.allowSurrogates), c.length) << c.what;
    if (c.length != 0) {
      EXPECT_EQ(cp, c.cp) << c.what;
    }
  }
}

TEST(Utf8, AppendingAndDecodingRoundTrip) {
  for (char32_t cp : {U'a', U'\u00E9', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string bytes;
    utf8::append(bytes, cp);
    char32_t back = 0;
    EXPECT_EQ(utf8::decode(bytes, 0, back), bytes.size()) << static_cast<unsigned>(cp);
    EXPECT_EQ(back, cp);
  }
}

}  // namespace
}  // namespace pelorand::util
