/*
 * Tests the UTF-8 functions first against literal tables and then against one another. The tables
 * fix the edges of the byte classes and one example for each reason to refuse a sequence. The two
 * sweeps then run in opposite directions: code points are written and read back, and byte pairs
 * are read and written back, so that neither decoding nor encoding can accept or produce something
 * the other does not. Surrogates are tried with and without permission, as they are the one case
 * where the flag changes the answer.
 */
#include "pelorand/util/text/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace pelorand::util {
namespace {

TEST(Utf8, DecodesOnlyWellFormedSequences) {
  struct Case {
    const char* what;
    // Built from a literal, so it would end at a zero byte; none of the cases holds one.
    std::string bytes;
    bool allowSurrogates;
    std::size_t length;  // 0: not a sequence
    char32_t cp;
  };
  // For E2 82 AC the lead gives 2 and the others 02 and 2C: (2 << 12) | (2 << 6) | 0x2C = 0x20AC.
  // The refusals come from different checks: C0 and a lone 80 start nothing, E2 82 is too short,
  // and the others fail on their second byte.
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
    // The code point is compared only after a success; a refusal promises nothing about it.
    if (c.length != 0) {
      EXPECT_EQ(cp, c.cp) << c.what;
    }
  }
}

TEST(Utf8, LeadAndContinuationBytes) {
  struct Case {
    unsigned char byte;
    std::size_t length;  // of the sequence it starts; 0: none
    bool continuation;
  };
  // The values sit on both sides of each change of class, so a bound that is off by one shows.
  const Case cases[] = {
      {0x00, 1, false}, {0x41, 1, false}, {0x7F, 1, false},  // ASCII
      {0x80, 0, true},  {0xBF, 0, true},                     // continuation bytes
      {0xC0, 0, false}, {0xC1, 0, false},                    // only overlong forms
      {0xC2, 2, false}, {0xDF, 2, false},                    //
      {0xE0, 3, false}, {0xED, 3, false}, {0xEF, 3, false},  //
      {0xF0, 4, false}, {0xF4, 4, false},                    //
      {0xF5, 0, false}, {0xF8, 0, false}, {0xFF, 0, false},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    // The cast prints the byte as a number rather than as a raw character.
    EXPECT_EQ(utf8::sequenceLength(c.byte), c.length) << static_cast<int>(c.byte);
    EXPECT_EQ(utf8::isContinuation(c.byte), c.continuation) << static_cast<int>(c.byte);
  }
  struct Second {
    unsigned char lead;
    bool allowSurrogates;
    unsigned char low, high;
  };
  // E1, EE and F3 lie beside the special leads and must keep the full range. ED appears twice,
  // since the flag widens its upper end from 9F to BF.
  const Second seconds[] = {
      {0xC2, false, 0x80, 0xBF}, {0xE0, false, 0xA0, 0xBF}, {0xE1, false, 0x80, 0xBF},
      {0xED, false, 0x80, 0x9F}, {0xED, true, 0x80, 0xBF},  {0xEE, false, 0x80, 0xBF},
      {0xF0, false, 0x90, 0xBF}, {0xF3, false, 0x80, 0xBF}, {0xF4, false, 0x80, 0x8F},
  };
  for (const Second& c : seconds) {
    const utf8::ByteRange r = utf8::secondByteRange(c.lead, c.allowSurrogates);
    EXPECT_EQ(r.low, c.low) << static_cast<int>(c.lead);
    EXPECT_EQ(r.high, c.high) << static_cast<int>(c.lead);
  }
}

// Decoding accepts exactly the sequences that appending writes: every lead byte with every
// second byte (later bytes a plain continuation) decodes when, and only when, the code point
// it gives is written back as the same bytes.
TEST(Utf8, DecodingAcceptsExactlyWhatAppendingWrites) {
  // Every code point below U+10000 and a spread of the supplementary ones, the last included.
  const auto next = [](char32_t cp) -> char32_t {
    // The step of 61 is odd, so the last six bits run through all their values. It would jump over
    // U+10FFFF, hence the cap; the value after that lies past the end and stops the loop.
    if (cp < 0x10000) return cp + 1;
    if (cp < 0x10FFFF) return std::min<char32_t>(cp + 61, 0x10FFFF);
    return 0x110000;
  };
  std::string written;
  for (char32_t cp = 0; cp <= U'\U0010FFFF'; cp = next(cp)) {
    written.clear();
    utf8::append(written, cp);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    for (bool allowSurrogates : {false, true}) {
      char32_t back = 0;
      const std::size_t n = utf8::decode(written, 0, back, allowSurrogates);
      // U+D800 is written as ED A0 80: it must be refused by default and read back as three bytes
      // when allowed. For the rest, length, code point and the length told by the lead byte must
      // all agree.
      const bool right = surrogate && !allowSurrogates
                             ? n == 0
                             : n == written.size() && back == cp &&
                                   utf8::sequenceLength(static_cast<unsigned char>(written[0])) == n;
      // One failure tells enough: a million would drown it.
      if (!right) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << " with surrogates "
                      << (allowSurrogates ? "allowed" : "refused");
        // Leaves the whole test, so the sweep over byte pairs below does not run either.
        return;
      }
    }
  }
  for (bool allowSurrogates : {false, true}) {
    // The counters are int because an unsigned char could never exceed 0xFF and the loop would not
    // end.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      for (int second = 0; second <= 0xFF; ++second) {
        std::string bytes{static_cast<char>(lead), static_cast<char>(second), '\x80', '\x80'};
        const std::size_t length = utf8::sequenceLength(static_cast<unsigned char>(lead));
        // Cuts the text to the length the lead announces. A byte that starts nothing keeps all
        // four, so it is not refused for being short.
        if (length >= 2) bytes.resize(length);
        char32_t cp = 0;
        const std::size_t n = utf8::decode(bytes, 0, cp, allowSurrogates);
        std::string written;
        if (n != 0) utf8::append(written, cp);
        // After a refusal cp is still 0, which is no surrogate.
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        if (n != 0) {
          EXPECT_EQ(written, bytes.substr(0, n)) << lead << " " << second;
          EXPECT_TRUE(allowSurrogates || !surrogate) << lead << " " << second;
          EXPECT_LE(cp, U'\U0010FFFF');
          EXPECT_EQ(n, length);
        } else if (length >= 2 && utf8::isContinuation(static_cast<unsigned char>(second))) {
          // Refused with a continuation byte second: an overlong form, a surrogate or past U+10FFFF.
          EXPECT_FALSE(utf8::secondByteRange(static_cast<unsigned char>(lead), allowSurrogates)
                           .contains(static_cast<unsigned char>(second)))
              << lead << " " << second;
        }
      }
    }
  }
}

TEST(Utf8, AppendingAndDecodingRoundTrip) {
  // The values lie at the edges between lengths: U+07FF is the last of two bytes (DF BF), U+0800
  // the first of three (E0 A0 80), and U+FFFF and U+10000 part three from four.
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
