#ifndef ORVANE_FIN_FINSYNTAX_H_
#define ORVANE_FIN_FINSYNTAX_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace Orvane {
namespace detail {

// The characters that the FIN reader, its headers and the splitter agree on, and their names.

inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }

// Returns `c` as errors name it: 'x' when it is printable ASCII, "byte 0xNN" otherwise.
inline std::string describeFinByte(unsigned char c) {
  char text[16];
  if (c >= 0x21 && c < 0x7F) {
    std::snprintf(text, sizeof text, "'%c'", c);
  } else {
    std::snprintf(text, sizeof text, "byte 0x%02X", c);
  }
  return text;
}

// Returns true iff `c` is a blank or a line break, which may stand between blocks and tags.
inline bool isFinBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns true iff `c` frames messages in the files that PC connections and RJE produce: SOH
// (0x01) before a message, ETX (0x03) after it, SUB (0x1A, Ctrl-Z) at the end of the file.
inline bool isFinFraming(char c) { return c == '\x01' || c == '\x03' || c == '\x1A'; }

// Returns true iff a block 1 whose content begins with `applicationId` and `serviceId` (two
// characters) is a network ACK/NACK: service 21 of the FIN (F) or general purpose (A)
// application. The login service, L21, is none.
inline bool isAckNackBlock(char applicationId, const char* serviceId) {
  return serviceId[0] == '2' && serviceId[1] == '1' &&
         (applicationId == 'F' || applicationId == 'A');
}

// Returns true iff the content of block 4 that starts at `text[pos]` is in its tag form: its
// first character after blanks and line breaks is '{' or '}'.
inline bool isTagFormText(const std::string& text, std::size_t pos) {
  while (pos < text.size() && isFinBlank(text[pos])) ++pos;
  return pos < text.size() && (text[pos] == '{' || text[pos] == '}');
}

}  // namespace detail
}  // namespace Orvane

#endif  // ORVANE_FIN_FINSYNTAX_H_
