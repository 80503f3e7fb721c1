#include "JsonWriter.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "runtime/Utf8Decode.h"

namespace mteval {
namespace {

const char kHex[] = "0123456789abcdef";

// What a byte of a text asks of the writer.
enum ByteKind : unsigned char { kCopied, kEscaped, kMultibyte };

constexpr std::array<unsigned char, 256> byteKinds() {
  std::array<unsigned char, 256> kinds{};
  for (std::size_t c = 0; c < kinds.size(); ++c) {
    kinds[c] = c < 0x20 || c == '"' || c == '\\' ? kEscaped : c >= 0x80 ? kMultibyte : kCopied;
  }
  return kinds;
}
constexpr std::array<unsigned char, 256> kByteKinds = byteKinds();

void writeEscape(detail::TextOut& out, unsigned char c) {
  char escape = 0;
  switch (c) {
    case '"':
      escape = '"';
      break;
    case '\\':
      escape = '\\';
      break;
    case '\b':
      escape = 'b';
      break;
    case '\f':
      escape = 'f';
      break;
    case '\n':
      escape = 'n';
      break;
    case '\r':
      escape = 'r';
      break;
    case '\t':
      escape = 't';
      break;
    default:  // the other control characters
      break;
  }
  if (escape != 0) {
    const char pair[] = {'\\', escape};
    out.put(pair, sizeof pair);
  } else {
    const char coded[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    out.put(coded, sizeof coded);
  }
}

template <typename Json>
void writeValue(JsonLine& out, const Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      out.open('{');
      for (const auto& item : value.items()) {
        out.textKey(item.key());
        writeValue(out, item.value());
      }
      out.close('}');
      break;
    case nlohmann::json::value_t::array:
      out.open('[');
      for (const auto& item : value) writeValue(out, item);
      out.close(']');
      break;
    case nlohmann::json::value_t::string:
      out.string(value.template get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::boolean:
      out.boolean(value.template get<bool>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      out.number(value.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_integer:
      out.number(value.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      out.rawNumber(value.dump());
      break;
    default:  // null, and what has no JSON text (binary, discarded)
      out.null();
      break;
  }
}

template <typename Json>
std::string textOf(const Json& value) {
  JsonLine out(256);
  writeValue(out, value);
  return out.take();
}

}  // namespace

namespace detail {

TextOut::TextOut(std::string& text, std::size_t room) : m_Text(text), m_Used(text.size()) {
  m_Text.resize(m_Used + room);
}

void TextOut::makeRoom(std::size_t size) {
  if (m_Text.size() - m_Used < size) m_Text.resize(std::max(2 * m_Text.size(), m_Used + size));
}

void writeJsonString(TextOut& out, std::string_view text) {
  out.put('"');
  const char* const data = text.data();
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    // Most of a text needs no escape: its runs are copied whole.
    std::size_t end = i;
    while (end < size && kByteKinds[static_cast<unsigned char>(data[end])] == kCopied) ++end;
    out.put(data + i, end - i);
    i = end;
    if (i == size) break;
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (kByteKinds[c] != kMultibyte) {
      writeEscape(out, c);
      ++i;
      continue;
    }
    const Orvane::Utf8Step step = Orvane::decodeUtf8(text, i);
    if (!step.malformed) {
      out.put(data + i, step.next - i);
    } else {
      for (; i < step.next; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        const char coded[] = {'\\', 'u', 'd', 'c', kHex[byte >> 4], kHex[byte & 0xF]};
        out.put(coded, sizeof coded);
      }
    }
    i = step.next;
  }
  out.put('"');
}

}  // namespace detail

void JsonLine::number(std::uint64_t value) {
  separate();
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  m_Out.put(digits, static_cast<std::size_t>(written.ptr - digits));
}

void JsonLine::number(std::int64_t value) {
  separate();
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  m_Out.put(digits, static_cast<std::size_t>(written.ptr - digits));
}

void appendJsonString(std::string& out, std::string_view text) {
  detail::TextOut writer(out, text.size() + 2);
  detail::writeJsonString(writer, text);
  writer.finish();
}

std::string jsonText(const nlohmann::json& value) { return textOf(value); }
std::string jsonText(const nlohmann::ordered_json& value) { return textOf(value); }

}  // namespace mteval
