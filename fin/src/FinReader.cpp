#include "FinReader.h"

#include <cstdio>
#include <optional>

#include "FinHeaders.h"
#include "FinSyntax.h"
#include "fin/FinError.h"
#include "runtime/Utf8Decode.h"

namespace Orvane {
namespace {

// Longest tag name accepted in a `{name:value}` tag; real ones have three characters.
constexpr std::size_t kMaxTagName = 16;

using detail::isAsciiDigit;
using detail::isAsciiUpper;

bool isAlnum(char c) { return isAsciiDigit(c) || isAsciiUpper(c) || detail::isAsciiLower(c); }

// Returns true iff XML 1.0 allows the character in a document.
bool isXmlCharacter(char32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  return cp != 0xFFFE && cp != 0xFFFF;
}

// Returns the fault of the first byte that does not start a UTF-8 character that XML allows,
// for every value must go into the document unchanged; nothing when there is none. `base` is
// the input offset of `text`.
std::optional<FinError> firstCharacterFault(const std::string& text, std::size_t base) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decodeUtf8(text, i);
    const char32_t cp = step.codePoint;
    if (step.malformed) {
      return FinError(base + i, detail::describeFinByte(static_cast<unsigned char>(text[i])) +
                                    " does not start a valid UTF-8 character");
    }
    if (!isXmlCharacter(cp)) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
      return FinError(base + i,
                      cp < 0x20 ? "control character " +
                                      detail::describeFinByte(static_cast<unsigned char>(cp)) +
                                      " cannot be carried in XML"
                                : std::string("character ") + name + " cannot be carried in XML");
    }
    i = step.next;
  }
  return std::nullopt;
}

class Reader {
 public:
  Reader(const std::string& text, std::size_t base) : m_Text(text), m_Base(base) {}

  FinEntry readEntry() {
    skipBlanks();
    requireMessageStart();
    FinMessage first = readMessage();
    FinEntry entry;
    if (first.isAckNack()) {
      entry.ackNack = std::move(first);
      skipBlanks();
      if (startsWith("{1:")) {
        FinMessage acknowledged = readMessage();
        if (acknowledged.isAckNack()) {
          fail(acknowledged.offset - m_Base,
               "an ACK/NACK (service 21) cannot acknowledge another one");
        }
        entry.message = std::move(acknowledged);
      }
    } else {
      entry.message = std::move(first);
    }
    skipBlanks();
    if (!atEnd()) requireMessageStart();
    if (!atEnd()) fail(m_Pos, "a second message where one was expected");
    return entry;
  }

 private:
  // Throws unless a message begins at the position, saying what stands there instead.
  void requireMessageStart() {
    if (atEnd()) fail(m_Pos, "no FIN message in the input");
    if (startsWith("{1:")) return;
    const char c = peek();
    if (c == '{') fail(m_Pos, "a message must begin with block 1 (\"{1:\")");
    if (c == '}') fail(m_Pos, "unbalanced braces: '}' closes no block");
    fail(m_Pos, "unexpected " + detail::describeFinByte(c) + " between messages");
  }

  [[noreturn]] void fail(std::size_t offset, const std::string& reason) const {
    throw FinError(m_Base + offset, reason);
  }

  bool atEnd() const { return m_Pos >= m_Text.size(); }
  char peek() const { return m_Text[m_Pos]; }
  bool startsWith(const char* prefix) const {
    return m_Text.compare(m_Pos, std::char_traits<char>::length(prefix), prefix) == 0;
  }
  void skipBlanks() {
    while (!atEnd() && detail::isFinBlank(peek())) ++m_Pos;
  }

  FinMessage readMessage() {
    FinMessage message;
    message.offset = m_Base + m_Pos;
    static const char kOrder[] = "12345S";
    int lastRank = -1;
    std::size_t applicationHeaderOffset = 0;
    for (;;) {
      const std::size_t blockStart = m_Pos;
      if (atEnd() || peek() != '{' || (lastRank >= 0 && startsWith("{1:"))) break;
      if (m_Text.size() - m_Pos < 3 || m_Text[m_Pos + 2] != ':') {
        fail(blockStart, "malformed block: expected '{', the block identifier and ':'");
      }
      const char id = m_Text[m_Pos + 1];
      int rank = 0;
      while (kOrder[rank] != '\0' && kOrder[rank] != id) ++rank;
      if (kOrder[rank] == '\0') fail(blockStart, "unknown block " + detail::describeFinByte(id));
      if (rank == lastRank) fail(blockStart, std::string("block ") + id + " appears twice");
      if (rank < lastRank) {
        fail(blockStart, std::string("block ") + id + " after block " + kOrder[lastRank]);
      }
      lastRank = rank;
      m_Pos += 3;
      switch (id) {
        case '1': {
          const std::size_t at = m_Base + m_Pos;
          readBasicHeader(readHeaderText(id, blockStart), at, message);
          break;
        }
        case '2': {
          applicationHeaderOffset = blockStart;
          const std::size_t at = m_Base + m_Pos;
          readApplicationHeader(readHeaderText(id, blockStart), at, message);
          break;
        }
        case '3':
          message.userHeader = readTags(id, blockStart);
          break;
        case '4':
          message.text = readText(blockStart);
          break;
        case '5':
          message.trailer = readTags(id, blockStart);
          break;
        default:
          message.systemTrailer = readTags(id, blockStart);
          break;
      }
      skipBlanks();
    }
    if (message.isAckNack() && message.hasApplicationHeader) {
      fail(applicationHeaderOffset, "an ACK/NACK (service 21) carries no block 2");
    }
    if (!message.isAckNack() && !message.hasApplicationHeader) {
      fail(message.offset - m_Base, "the message has no block 2 (application header)");
    }
    return message;
  }

  // Reads a header block's text up to its '}'. No header holds a brace, so a '{' before it is
  // where the next block begins: the fault is the header's missing '}'.
  std::string readHeaderText(char id, std::size_t blockStart) {
    const std::size_t start = m_Pos;
    const std::size_t end = m_Text.find_first_of("{}", start);
    if (end == std::string::npos) {
      fail(blockStart, std::string("unbalanced braces: block ") + id + " is not closed");
    }
    if (m_Text[end] == '{') {
      fail(blockStart, std::string("unbalanced braces: block ") + id +
                           " is not closed before the '{' at offset " +
                           std::to_string(m_Base + end));
    }
    m_Pos = end + 1;
    return m_Text.substr(start, end - start);
  }

  // Reads `{name:value}` tags up to the block's '}'.
  std::vector<FinTag> readTags(char id, std::size_t blockStart) {
    const std::string block = std::string("block ") + id;
    std::vector<FinTag> tags;
    for (;;) {
      skipBlanks();  // pretty-printed blocks put each tag on a line of its own
      if (atEnd()) fail(blockStart, "unbalanced braces: " + block + " is not closed");
      const char c = peek();
      if (c == '}') {
        ++m_Pos;
        return tags;
      }
      if (c != '{') {
        fail(m_Pos,
             "unexpected " + detail::describeFinByte(c) + " in " + block + ": expected '{' or '}'");
      }
      const std::size_t tagStart = m_Pos++;
      const std::size_t nameStart = m_Pos;
      while (!atEnd() && isAlnum(peek()) && m_Pos - nameStart < kMaxTagName) ++m_Pos;
      if (m_Pos == nameStart || atEnd() || peek() != ':') {
        fail(m_Pos, "malformed tag in " + block + ": expected '{', a tag name and ':'");
      }
      FinTag tag;
      tag.name = m_Text.substr(nameStart, m_Pos - nameStart);
      const std::size_t valueStart = ++m_Pos;
      const std::size_t end = m_Text.find_first_of("{}", valueStart);
      if (end == std::string::npos) {
        fail(tagStart, "unbalanced braces: tag " + tag.name + " in " + block + " is not closed");
      }
      if (m_Text[end] == '{') {
        fail(end, "unbalanced braces: '{' inside the value of tag " + tag.name + " in " + block);
      }
      tag.value = m_Text.substr(valueStart, end - valueStart);
      tags.push_back(std::move(tag));
      m_Pos = end + 1;
    }
  }

  // Block 4: `{name:value}` tags (system and service messages), or a line break, then `:name:`
  // fields whose values run over whole lines up to the next field or the line holding "-}".
  std::vector<FinTag> readText(std::size_t blockStart) {
    if (detail::isTagFormText(m_Text, m_Pos)) return readTags('4', blockStart);
    if (!skipLineBreak()) {
      fail(m_Pos, "block 4 must begin with a line break (fields) or '{' (tags)");
    }
    std::vector<FinTag> fields;
    std::size_t valueStart = 0;
    const auto closeField = [&](std::size_t valueEnd) {
      if (!fields.empty()) fields.back().value = m_Text.substr(valueStart, valueEnd - valueStart);
    };
    std::size_t lastLineEnd = m_Pos;
    for (;;) {
      if (startsWith("-}")) {
        closeField(lastLineEnd);
        m_Pos += 2;
        return fields;
      }
      if (!atEnd() && peek() == ':') {
        closeField(lastLineEnd);
        fields.push_back(FinTag{readFieldTag(), std::string()});
        valueStart = m_Pos;
      } else if (fields.empty() && !atEnd()) {
        fail(m_Pos, "text before the first field in block 4");
      }
      lastLineEnd = readLine(blockStart);
    }
  }

  // Reads `:name:` where the name is two or three digits and an optional option letter.
  std::string readFieldTag() {
    const std::size_t tagStart = m_Pos++;
    std::size_t digits = 0;
    while (!atEnd() && isAsciiDigit(peek()) && digits < 3) ++m_Pos, ++digits;
    if (!atEnd() && isAsciiUpper(peek())) ++m_Pos;
    if (digits < 2 || atEnd() || peek() != ':') {
      fail(tagStart,
           "malformed field tag in block 4: expected ':', two digits, an optional "
           "letter and ':'");
    }
    std::string name = m_Text.substr(tagStart + 1, m_Pos - tagStart - 1);
    ++m_Pos;
    return name;
  }

  // Moves past the rest of a line of block 4 and its line break; returns where the line's text
  // ends. Braces cannot stand in a text block, so one means that its "-}" end is missing.
  std::size_t readLine(std::size_t blockStart) {
    const std::size_t lineStart = m_Pos;
    const std::size_t end = m_Text.find_first_of("{}\n", lineStart);
    if (end == std::string::npos) {
      fail(blockStart, "text block (block 4) without its \"-}\" end");
    }
    if (m_Text[end] != '\n') {
      fail(end, "text block (block 4) without its \"-}\" end: unexpected " +
                    detail::describeFinByte(static_cast<unsigned char>(m_Text[end])) +
                    " (the block ends with a line holding \"-}\")");
    }
    m_Pos = end + 1;
    return end > lineStart && m_Text[end - 1] == '\r' ? end - 1 : end;
  }

  // Returns true iff a line break ("\r\n" or "\n") stood at the position, and moves past it.
  bool skipLineBreak() {
    if (startsWith("\r\n")) {
      m_Pos += 2;
    } else if (startsWith("\n")) {
      m_Pos += 1;
    } else {
      return false;
    }
    return true;
  }

  const std::string& m_Text;
  const std::size_t m_Base;
  std::size_t m_Pos = 0;
};

}  // namespace

FinEntry readFinEntry(const std::string& text, std::size_t offset) {
  const std::optional<FinError> characterFault = firstCharacterFault(text, offset);
  if (!characterFault) return Reader(text, offset).readEntry();
  // The first fault is the one reported: a bad byte after a block left open (an ETX behind it,
  // say) is a consequence of the broken structure, not its cause.
  try {
    Reader(text, offset).readEntry();
  } catch (const FinError& structural) {
    if (structural.offset() <= characterFault->offset()) throw;
  }
  throw *characterFault;
}

}  // namespace Orvane
