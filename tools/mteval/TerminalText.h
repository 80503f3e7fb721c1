#ifndef ORVANE_TOOLS_MTEVAL_TERMINALTEXT_H_
#define ORVANE_TOOLS_MTEVAL_TERMINALTEXT_H_

#include <string>
#include <string_view>

namespace mteval {

// Returns `text` as a terminal may show it, escaped as the host's log escapes a value: CR as
// "\r", LF as "\n", every other control character (C0, DEL, and the C1 range U+0080..U+009F,
// each of its bytes) and every byte of a malformed UTF-8 sequence as "\xNN", upper-case hex.
// Other characters pass unchanged. A name from outside then never starts a line of its own nor
// sends the terminal an escape sequence.
std::string terminalText(std::string_view text);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_TERMINALTEXT_H_
