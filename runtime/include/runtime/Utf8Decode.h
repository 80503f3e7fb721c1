#ifndef ORVANE_RUNTIME_UTF8DECODE_H_
#define ORVANE_RUNTIME_UTF8DECODE_H_

#include <cassert>
#include <cstddef>
#include <string_view>

namespace Orvane {

// One character (code point) of UTF-8 text and the offset of the next.
struct Utf8Step {
  char32_t codePoint;
  std::size_t next;
  bool malformed = false;  // the bytes form no character (overlong forms and surrogates included)
};

// Decodes the character that begins at byte `at` of `text`: the one UTF-8 decoder of the host
// and mteval. A malformed sequence gives U+FFFD, marked malformed, and spans its maximal subpart
// as Unicode defines it: the longest start of a well-formed sequence found there, at least one
// byte. So E0 80 80 is three malformed steps (no sequence starts E0 80), and F0 9F 98 before an
// ASCII byte is one.
// REQUIRES: at < text.size().
inline Utf8Step decodeUtf8(std::string_view text, std::size_t at) {
  assert(at < text.size());
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, at + 1};
  std::size_t length = 0;
  char32_t cp = 0;
  unsigned char low = 0x80;   // the range of the second byte, narrowed for overlong forms,
  unsigned char high = 0xBF;  // surrogates and code points past U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0xFFFD, at + 1, true};
  }
  for (std::size_t k = 1; k < length; ++k) {
    const bool continues = at + k < text.size() && byte(at + k) >= (k == 1 ? low : 0x80) &&
                           byte(at + k) <= (k == 1 ? high : 0xBF);
    if (!continues) return {0xFFFD, at + k, true};
    cp = (cp << 6) | (byte(at + k) & 0x3F);
  }
  return {cp, at + length};
}

}  // namespace Orvane

#endif  // ORVANE_RUNTIME_UTF8DECODE_H_
