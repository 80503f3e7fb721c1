#include <gtest/gtest.h>

#include <string>

#include "runtime/Utf.h"
#include "runtime/Utf8Decode.h"

namespace {

using namespace std::string_literals;

// Each encoding length at both of its ends, surrogate pairs, and the lone surrogates that have
// no UTF-8 form.
TEST(UtfTest, Utf16ToUtf8) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"A\u007F"s, "A\x7F"},
      {u"\u0080\u07FF", "\xC2\x80\xDF\xBF"},
      {u"\u0800\uFFFF", "\xE0\xA0\x80\xEF\xBF\xBF"},
      {u"x\u00E9\u20ACy", "x\xC3\xA9\xE2\x82\xACy"},
      {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      // A high surrogate before a character that is none.
      {u"a\xD83D"
       u"b"s,
       "a\xEF\xBF\xBD"
       "b"},
      {u"a\xD83D"s, "a\xEF\xBF\xBD"},                  // high surrogate at the end
      {u"\xDE00z"s, "\xEF\xBF\xBDz"},                  // low surrogate alone
      {u"\xDBFF\xDFFF"s, "\xF4\x8F\xBF\xBF"},          // the last pair
      {u"\xD800\xDC00"s, "\xF0\x90\x80\x80"},          // the first pair
      {u"\xDC00\xD800"s, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a pair in the wrong order
      {u"\xD7FF\xE000"s, "\xED\x9F\xBF\xEE\x80\x80"},  // beside the surrogates
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Orvane::toUtf8(c.utf16.c_str(), c.utf16.size()), c.utf8) << c.utf8;
    EXPECT_EQ(Orvane::toUtf8(c.utf16.c_str()), c.utf8) << c.utf8;
  }
  EXPECT_EQ(Orvane::toUtf8(nullptr), "");
  // A length shorter than the text ends the conversion there, even within a pair.
  EXPECT_EQ(Orvane::toUtf8(u"\u00E9\U0001F600", 2), "\xC3\xA9\xEF\xBF\xBD");
}

TEST(UtfTest, Utf8ToUtf16) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"A\x7F", u"A\u007F"},
      {"\xC2\x80\xDF\xBF", u"\u0080\u07FF"},
      {"\xE0\xA0\x80\xEF\xBF\xBF", u"\u0800\uFFFF"},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
      // Each malformed sequence is one replacement character.
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98"
       "A",
       u"\uFFFDA"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Orvane::toUtf16(c.utf8), c.utf16) << c.utf8;
}

// The one decoder of the host: what each lead byte admits as its second byte, where a malformed
// sequence ends, and the code point of a well-formed one.
TEST(UtfTest, DecodesOneCharacterAndDelimitsMalformedSequences) {
  const struct {
    std::string bytes;
    char32_t codePoint;
    std::size_t next;
    bool malformed;
  } cases[] = {
      {"\x00"s, 0, 1, false},
      {"\x7F", 0x7F, 1, false},
      {"\x80", 0xFFFD, 1, true},
      {"\xBF", 0xFFFD, 1, true},
      {"\xC0\x80", 0xFFFD, 1, true},
      {"\xC1\xBF", 0xFFFD, 1, true},
      {"\xC2\x80", 0x80, 2, false},
      {"\xC2\x7F", 0xFFFD, 1, true},
      {"\xC2\xC0", 0xFFFD, 1, true},
      {"\xC2", 0xFFFD, 1, true},
      {"\xDF\xBF", 0x7FF, 2, false},
      {"\xE0\xA0\x80", 0x800, 3, false},
      {"\xE0\x9F\xBF", 0xFFFD, 1, true},
      {"\xE1\x80\x80", 0x1000, 3, false},
      {"\xE1\x7F\x80", 0xFFFD, 1, true},
      {"\xEC\xBF\xBF", 0xCFFF, 3, false},
      {"\xED\x9F\xBF", 0xD7FF, 3, false},
      {"\xED\xA0\x80", 0xFFFD, 1, true},
      {"\xEE\x80\x80", 0xE000, 3, false},
      {"\xEF\xBF\xBF", 0xFFFF, 3, false},
      {"\xEF\xBF\xC0", 0xFFFD, 2, true},
      {"\xEF\xBF", 0xFFFD, 2, true},
      {"\xF0\x90\x80\x80", 0x10000, 4, false},
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, true},
      {"\xF1\x80\x80\x80", 0x40000, 4, false},
      {"\xF3\xBF\xBF\xBF", 0xFFFFF, 4, false},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, false},
      {"\xF4\x90\x80\x80", 0xFFFD, 1, true},
      {"\xF0\x9F\x98"
       "A",
       0xFFFD, 3, true},
      {"\xF0\x9F\x98", 0xFFFD, 3, true},
      {"\xF5\x80\x80\x80", 0xFFFD, 1, true},
      {"\xFF", 0xFFFD, 1, true},
  };
  for (const auto& c : cases) {
    const Orvane::Utf8Step step = Orvane::decodeUtf8(c.bytes, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(step.codePoint), static_cast<std::uint32_t>(c.codePoint))
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(step.next, c.next) << testing::PrintToString(c.bytes);
    EXPECT_EQ(step.malformed, c.malformed) << testing::PrintToString(c.bytes);
  }
  // Decoding starts where it is told, and a sequence cut by the end of the text is malformed.
  const std::string text = "ab\xC3\xA9\xE2\x82";
  EXPECT_EQ(Orvane::decodeUtf8(text, 2).codePoint, U'\u00E9');
  EXPECT_EQ(Orvane::decodeUtf8(text, 2).next, 4u);
  EXPECT_TRUE(Orvane::decodeUtf8(text, 4).malformed);
  EXPECT_EQ(Orvane::decodeUtf8(text, 4).next, 6u);
}

}  // namespace
