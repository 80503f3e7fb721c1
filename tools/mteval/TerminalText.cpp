#include "TerminalText.h"

#include "runtime/Utf8Decode.h"

namespace mteval {
namespace {

void appendByte(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  if (byte == '\r') {
    out += "\\r";
  } else if (byte == '\n') {
    out += "\\n";
  } else {
    out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
  }
}

}  // namespace

std::string terminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[i++];
      continue;
    }
    if (byte < 0x80) {
      appendByte(out, byte);
      ++i;
      continue;
    }
    const Orvane::Utf8Step step = Orvane::decodeUtf8(text, i);
    if (step.malformed || step.codePoint <= 0x9F) {
      for (; i < step.next; ++i) appendByte(out, static_cast<unsigned char>(text[i]));
    } else {
      out.append(text, i, step.next - i);
      i = step.next;
    }
  }
  return out;
}

std::string valuePrefix(std::string_view value) {
  if (value.size() <= kQuotedPrefixBytes) return terminalText(value);
  return terminalText(value.substr(0, kQuotedPrefixBytes)) + "...";
}

}  // namespace mteval
