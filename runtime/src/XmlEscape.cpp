#include "XmlEscape.h"

namespace Orvane {
namespace {

// Returns what stands for `c` in escaped text, or null when `c` stands for itself.
const char* replacementOf(char c) {
  switch (c) {
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '&':
      return "&amp;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    case '\n':
      return "&#10;";
    case '\r':
      return "&#13;";
    case '\t':
      return "&#9;";
    default:
      return nullptr;
  }
}

}  // namespace

void appendEscapedXml(std::string& out, const std::string& text) {
  for (char c : text) {
    const char* replacement = replacementOf(c);
    if (replacement != nullptr) {
      out += replacement;
    } else {
      out += c;
    }
  }
}

std::string escapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  appendEscapedXml(out, text);
  return out;
}

}  // namespace Orvane
