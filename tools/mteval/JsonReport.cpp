#include "JsonReport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>

namespace mteval {
namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Returns the length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes there
// are not one; `prefix` is then the length of the longest start of a sequence they make (which
// is replaced as a whole, as Unicode recommends).
std::size_t sequenceAt(const std::string& text, std::size_t i, std::size_t& prefix) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80;   // the range of the second byte, narrowed for overlong forms,
  unsigned char high = 0xBF;  // surrogates and code points past U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  prefix = 1;
  if (length == 0) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return 0;
    const unsigned char next = byte(i + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
    prefix = k + 1;
  }
  return length;
}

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

// Writes at the end of a text through an index, growing the text only when a write needs more
// room than is left: std::string's append checks and copies more for each of a line's many small
// pieces. The text holds what was written once finish() is called.
class TextOut {
 public:
  // Makes room for `room` bytes at the end of `text`.
  TextOut(std::string& text, std::size_t room) : m_Text(text), m_Used(text.size()) {
    m_Text.resize(m_Used + room);
  }

  void put(char c) {
    makeRoom(1);
    m_Text[m_Used++] = c;
  }
  void put(const char* bytes, std::size_t size) {
    makeRoom(size);
    std::memcpy(&m_Text[m_Used], bytes, size);
    m_Used += size;
  }
  // Returns where up to `most` bytes may be written; end() says where the writing stopped.
  char* begin(std::size_t most) {
    makeRoom(most);
    return &m_Text[m_Used];
  }
  void end(const char* at) { m_Used = static_cast<std::size_t>(at - m_Text.data()); }
  void finish() { m_Text.resize(m_Used); }

 private:
  void makeRoom(std::size_t size) {
    if (m_Text.size() - m_Used < size) m_Text.resize(std::max(2 * m_Text.size(), m_Used + size));
  }

  std::string& m_Text;
  std::size_t m_Used;
};

// Writes `text` to `out` as appendJsonString says.
void writeJsonString(TextOut& out, const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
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
    if (kByteKinds[c] == kMultibyte) {
      std::size_t prefix = 0;
      const std::size_t length = sequenceAt(text, i, prefix);
      if (length > 0) {
        out.put(data + i, length);
        i += length;
      } else {
        out.put(kReplacement, sizeof kReplacement - 1);
        i += prefix;
      }
      continue;
    }
    ++i;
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
  out.put('"');
}

// Writes one JSON value, compact, members in the order they are written.
class JsonLine {
 public:
  // Room for the whole line at once: growing to it step by step costs more than writing it.
  explicit JsonLine(std::size_t expected) : m_Out(m_Line, expected) {}

  std::string take() {
    m_Out.finish();
    return std::move(m_Line);
  }

  // A key of this writer's own, which needs no escape.
  template <std::size_t N>
  void key(const char (&name)[N]) {
    char* at = m_Out.begin(N + 3);  // a comma, the quotes and the colon
    if (!m_First) *at++ = ',';
    *at++ = '"';
    std::memcpy(at, name, N - 1);
    at += N - 1;
    *at++ = '"';
    *at++ = ':';
    m_Out.end(at);
    m_First = true;  // its value follows without a comma
  }
  // A key from the data.
  void textKey(const std::string& text) {
    string(text);
    m_Out.put(':');
    m_First = true;
  }
  void string(const std::string& text) {
    separate();
    writeJsonString(m_Out, text);
  }
  void boolean(bool value) {
    separate();
    if (value) {
      m_Out.put("true", 4);
    } else {
      m_Out.put("false", 5);
    }
  }
  void number(std::uint64_t value) {
    separate();
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    m_Out.put(digits, static_cast<std::size_t>(written.ptr - digits));
  }
  void null() {
    separate();
    m_Out.put("null", 4);
  }
  void open(char bracket) {
    separate();
    m_Out.put(bracket);
    m_First = true;
  }
  void close(char bracket) {
    m_Out.put(bracket);
    m_First = false;
  }

  template <std::size_t N>
  void member(const char (&name)[N], const std::string& value) {
    key(name);
    string(value);
  }
  template <std::size_t N>
  void member(const char (&name)[N], const char* value) = delete;  // not taken for a bool
  template <std::size_t N>
  void member(const char (&name)[N], bool value) {
    key(name);
    boolean(value);
  }

 private:
  void separate() {
    if (!m_First) m_Out.put(',');
    m_First = false;
  }

  std::string m_Line;
  TextOut m_Out;
  bool m_First = true;
};

void write(JsonLine& out, const std::map<std::string, std::string>& pairs) {
  out.open('{');
  for (const auto& pair : pairs) {
    out.textKey(pair.first);
    out.string(pair.second);
  }
  out.close('}');
}

void write(JsonLine& out, const AggregationCodeAnswer& code) {
  out.open('{');
  out.member("token", code.token);
  out.member("id", code.id);
  out.key("fields");
  write(out, code.fields);
  out.key("conditions");
  write(out, code.conditions);
  out.close('}');
}

void write(JsonLine& out, const std::optional<SequenceResponseAnswer>& response) {
  if (!response) {
    out.null();
    return;
  }
  out.open('{');
  out.member("kind", response->kind);
  out.key("ranges");
  out.open('[');
  for (const auto& range : response->ranges) {
    out.open('[');
    out.number(range.first);
    out.number(range.second);
    out.close(']');
  }
  out.close(']');
  out.member("xml", response->xml);
  out.close('}');
}

std::size_t textSize(const std::map<std::string, std::string>& pairs) {
  std::size_t size = 0;
  for (const auto& pair : pairs) size += pair.first.size() + pair.second.size() + 6;
  return size;
}

std::size_t textSize(const AggregationCodeAnswer& code) {
  return code.token.size() + code.id.size() + textSize(code.fields) + textSize(code.conditions);
}

// About the length of the line of `result`: the keys, punctuation and booleans of a claimed
// message (384 bytes at most), its texts and a little for escapes and numbers.
std::size_t expectedSize(const MessageResult& result) {
  std::size_t texts = result.file.size() + result.error.size() + result.ns.size() +
                      result.messageType.size() + result.overrideFeedback.size() +
                      textSize(result.aggregationCode) + textSize(result.businessAggregationCode);
  if (result.sequenceResponse) {
    texts += result.sequenceResponse->kind.size() + result.sequenceResponse->xml.size() +
             result.sequenceResponse->ranges.size() * 24;
  }
  return 384 + texts + texts / 8;
}

}  // namespace

void appendJsonString(std::string& out, const std::string& text) {
  TextOut writer(out, text.size() + 2);
  writeJsonString(writer, text);
  writer.finish();
}

std::string jsonLine(const MessageResult& result) {
  JsonLine out(expectedSize(result));
  out.open('{');
  out.member("file", result.file);
  if (!result.error.empty()) {
    out.member("error", result.error);
  } else {
    out.member("namespace", result.ns);
    out.member("claimed", result.claimed);
  }
  if (result.error.empty() && result.claimed) {
    out.member("messageType", result.messageType);
    out.member("isAck", result.isAck);
    out.member("isNack", result.isNack);
    out.member("isReply", result.isReply);
    out.member("delayReply", result.delayReply);
    out.member("overrideFeedback", result.overrideFeedback);
    out.member("isBatch", result.isBatch);
    out.member("updateRelatedMessages", result.updateRelatedMessages);
    out.key("aggregationCode");
    write(out, result.aggregationCode);
    out.key("businessAggregationCode");
    write(out, result.businessAggregationCode);
    out.key("sequenceResponse");
    write(out, result.sequenceResponse);
  }
  out.close('}');
  return out.take();
}

}  // namespace mteval
