#ifndef ORVANE_TOOLS_MTEVAL_TERMINALTEXT_H_
#define ORVANE_TOOLS_MTEVAL_TERMINALTEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/Utf8Decode.h"

namespace mteval {

// Returns `text` as a terminal may show it, escaped as the host's log escapes a value: CR as
// "\r", LF as "\n", every other control character (C0, DEL, and the C1 range U+0080..U+009F,
// each of its bytes) and every byte of a malformed UTF-8 sequence as "\xNN", upper-case hex;
// the bidirectional formatting characters too (isBidiControl). Other characters pass unchanged.
// A name from outside then never starts a line of its own, sends the terminal no escape
// sequence, and cannot make what follows it on the line show in another order.
std::string terminalText(std::string_view text);

// Whether `codePoint` is one of Unicode's bidirectional formatting characters: the marks
// (U+061C, U+200E, U+200F), embeddings and overrides (U+202A..U+202E) and isolates
// (U+2066..U+2069), which make a terminal show the characters after them in another order.
constexpr bool isBidiControl(char32_t codePoint) {
  return codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
         (codePoint >= 0x202A && codePoint <= 0x202E) ||
         (codePoint >= 0x2066 && codePoint <= 0x2069);
}

// Escapes `text` as terminalText does, handing the result to `append(const char* data,
// std::size_t size)` piece by piece: mteval's launcher, which links the C library alone, escapes
// its messages so without a std::string.
template <typename Append>
void escapeForTerminal(std::string_view text, Append&& append) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto escapeByte = [&](unsigned char byte) {
    if (byte == '\r') {
      append("\\r", 2);
    } else if (byte == '\n') {
      append("\\n", 2);
    } else {
      const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
      append(escaped, sizeof escaped);
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] >= 0x20 && text[end] < 0x7F) ++end;
      append(text.data() + i, end - i);
      i = end;
    } else if (byte < 0x80) {
      escapeByte(byte);
      ++i;
    } else {
      const Orvane::Utf8Step step = Orvane::decodeUtf8(text, i);
      if (step.malformed || step.codePoint <= 0x9F || isBidiControl(step.codePoint)) {
        for (; i < step.next; ++i) escapeByte(static_cast<unsigned char>(text[i]));
      } else {
        append(text.data() + i, step.next - i);
        i = step.next;
      }
    }
  }
}

// The longest part of a value that a message repeats: a message never echoes a long value.
constexpr std::size_t kQuotedPrefixBytes = 64;

// Returns the first kQuotedPrefixBytes bytes of `value` as terminalText escapes them, followed
// by "..." when the value is longer.
std::string valuePrefix(std::string_view value);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_TERMINALTEXT_H_
