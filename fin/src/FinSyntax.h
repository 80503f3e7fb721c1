#ifndef ORVANE_FIN_FINSYNTAX_H_
#define ORVANE_FIN_FINSYNTAX_H_

#include <cstddef>
#include <string>

namespace Orvane {
namespace detail {

// The characters that the FIN reader and the splitter agree on.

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
