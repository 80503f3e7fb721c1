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

// The longest part of a value that a message repeats: a message never echoes a long value.
constexpr std::size_t kQuotedPrefixBytes = 64;

// Returns the first kQuotedPrefixBytes bytes of `value` as terminalText escapes them, followed
// by "..." when the value is longer.
std::string valuePrefix(std::string_view value);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_TERMINALTEXT_H_
