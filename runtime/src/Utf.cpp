#include "runtime/Utf.h"

#include <cassert>

#include "Utf8Decode.h"

namespace Orvane {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string toUtf8(const XMLCh* text, std::size_t length) {
  // Values are mostly ASCII, whose units are their bytes: copied unit for byte up to the first
  // other, which the loop below encodes from there on.
  std::string out(length, '\0');
  std::size_t ascii = 0;
  for (; ascii < length && text[ascii] < 0x80; ++ascii) out[ascii] = static_cast<char>(text[ascii]);
  if (ascii == length) return out;
  out.resize(ascii);
  for (std::size_t i = ascii; i < length; ++i) {
    char32_t unit = text[i];
    if (isHighSurrogate(unit) && i + 1 < length && isLowSurrogate(text[i + 1])) {
      char32_t low = text[++i];
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::string toUtf8(const XMLCh* text) {
  if (text == nullptr) return std::string();
  return toUtf8(text, std::char_traits<XMLCh>::length(text));
}

Utf8Step decodeUtf8(std::string_view text, std::size_t at) {
  assert(at < text.size());
  const std::size_t n = text.size();
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, at + 1};
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return {kReplacement, at + 1, true};
  }
  std::size_t j = at + 1;
  for (; j < n && j <= at + extra; ++j) {
    const unsigned char c = static_cast<unsigned char>(text[j]);
    if ((c & 0xC0) != 0x80) break;
    cp = (cp << 6) | (c & 0x3F);
  }
  const bool complete = j == at + 1 + extra;
  if (!complete || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {kReplacement, j, true};
  }
  return {cp, j};
}

std::u16string toUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decodeUtf8(text, i);
    appendUtf16(out, step.codePoint);
    i = step.next;
  }
  return out;
}

}  // namespace Orvane
