#include "TerminalText.h"

namespace mteval {

std::string terminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escapeForTerminal(text, [&](const char* data, std::size_t size) { out.append(data, size); });
  return out;
}

std::string valuePrefix(std::string_view value) {
  if (value.size() <= kQuotedPrefixBytes) return terminalText(value);
  return terminalText(value.substr(0, kQuotedPrefixBytes)) + "...";
}

}  // namespace mteval
