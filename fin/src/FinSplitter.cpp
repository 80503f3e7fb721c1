#include "fin/FinSplitter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "FinSyntax.h"
#include "fin/FinError.h"

namespace Orvane {
namespace {

// What one call of the read function asks for: little at first, so that a small input costs
// no large buffer cleared for nothing, then more while reads come back full.
constexpr std::size_t kFirstReadSize = 4 * 1024;
constexpr std::size_t kReadSize = 64 * 1024;

const char kByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

FinSplitter::FinSplitter(ReadBytes read, std::size_t maxEntryBytes)
    : m_Read(std::move(read)), m_MaxEntryBytes(maxEntryBytes), m_ReadSize(kFirstReadSize) {}

std::optional<FinText> FinSplitter::next() {
  skipBetweenEntries();
  if (!ensure(1)) return std::nullopt;
  const std::size_t offset = m_BufferOffset + m_Begin;
  m_EntryOffset = offset;
  m_TooLarge = false;
  if (startsWith("{1:")) {
    const bool ackNack = ackNackAhead();
    // An ACK/NACK and the message right after it are one entry; an ACK/NACK whose blocks are not
    // closed is broken, and the message after it stays an entry of its own.
    if (scanMessage() == End::kMessage && ackNack && !ackNackAhead()) scanMessage();
  } else {
    scanStray();
  }
  if (m_GivenUp) {
    m_Begin = m_Pos;
    throw FinError(offset, "message larger than " + std::to_string(m_MaxEntryBytes) +
                               " bytes, with no end within " + std::to_string(m_MaxEntryBytes) +
                               " more: the rest of the input is not read");
  }
  if (m_TooLarge) {
    m_Begin = m_Pos;
    throw FinError(offset, "message larger than " + std::to_string(m_MaxEntryBytes) + " bytes");
  }
  FinText entry{offset, m_Buffer.substr(m_Begin, m_Pos - m_Begin)};
  m_Begin = m_Pos;
  return entry;
}

bool FinSplitter::ensure(std::size_t count) {
  if (m_GivenUp) return false;
  while (m_Buffer.size() - m_Pos < count && !m_AtEnd) fill();
  return m_Buffer.size() - m_Pos >= count;
}

bool FinSplitter::withinBound(std::size_t ahead) {
  // Bytes looked at ahead are read for the entry as much as those passed: they count toward
  // its bound, so that no run of blanks is held whole. An entry past its bound is dropped as it
  // passes, and may look as far ahead again.
  const std::uint64_t scanned = m_BufferOffset + m_Pos - m_EntryOffset;
  const std::uint64_t room = m_TooLarge ? m_MaxEntryBytes : m_MaxEntryBytes - scanned;
  if (ahead > room) m_TooLarge = true;
  return ahead <= room;
}

void FinSplitter::fill() {
  if (m_TooLarge) m_Begin = m_Pos;
  // Dropping what lies before the entry moves at most as many bytes as it frees.
  if (m_Begin > 0 && m_Begin >= m_Buffer.size() / 2) {
    m_Buffer.erase(0, m_Begin);
    m_BufferOffset += m_Begin;
    m_Pos -= m_Begin;
    m_Begin = 0;
  }
  const std::size_t kept = m_Buffer.size();
  const std::size_t want = m_ReadSize;
  m_Buffer.resize(kept + want);
  std::size_t count = 0;
  try {
    count = m_Read(&m_Buffer[kept], want);
  } catch (...) {
    // What was not read completely is given up, not returned as if it were whole.
    m_Buffer.resize(kept);
    m_Begin = m_Pos = kept;
    m_AtEnd = true;
    throw;
  }
  m_Buffer.resize(kept + std::min(count, want));
  if (count == 0) m_AtEnd = true;
  if (count >= want) m_ReadSize = std::min(2 * want, kReadSize);
}

bool FinSplitter::startsWith(const char* prefix) {
  const std::size_t length = std::strlen(prefix);
  return ensure(length) && m_Buffer.compare(m_Pos, length, prefix) == 0;
}

void FinSplitter::advance(std::size_t count) {
  m_LineStart = m_Buffer[m_Pos + count - 1] == '\n';
  m_Pos += count;
  const std::uint64_t scanned = m_BufferOffset + m_Pos - m_EntryOffset;
  if (scanned > m_MaxEntryBytes) m_TooLarge = true;
  // An entry that does not end within its bound again, such as an endless stream after "{1:",
  // ends the input: no end to resume after may ever come.
  if (scanned > lastBeforeGivingUp()) m_GivenUp = true;
}

// Both look-aheads give false when they reach the entry's bound: the entry is then too large,
// whatever follows.
bool FinSplitter::restOfLineIsBlank(std::size_t ahead) {
  for (std::size_t i = ahead; withinBound(i + 1); ++i) {
    if (!ensure(i + 1)) return true;
    const char c = at(i);
    if (c == '\n') return true;
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return false;
}

bool FinSplitter::tagFormAhead(std::size_t ahead) {
  std::size_t i = ahead;
  while (withinBound(i + 1) && ensure(i + 1) && detail::isFinBlank(at(i))) ++i;
  return withinBound(i + 1) && ensure(i + 1) && detail::isTagFormText(m_Buffer, m_Pos + ahead);
}

bool FinSplitter::ackNackAhead() {
  // "{1:", the application id, then the service id.
  return ensure(6) && detail::isAckNackBlock(at(3), &m_Buffer[m_Pos + 4]);
}

void FinSplitter::skipBetweenEntries() {
  while (ensure(1)) {
    m_EntryOffset = m_BufferOffset + m_Pos;  // what is skipped is no entry's
    const char c = at(0);
    if (m_BufferOffset + m_Pos == 0 && startsWith(kByteOrderMark)) {
      advance(3);
    } else if (detail::isFinBlank(c) || c == '$' || detail::isFinFraming(c)) {
      advance(1);
    } else {
      return;
    }
    m_Begin = m_Pos;
  }
}

// Moves from the "{1:" of a message to its end. Braces are counted, except inside block 4 in
// its text form, which ends with a line that starts with "-}". A "{1:" anywhere ends the
// message, so that one whose braces do not balance costs only itself: inside an open block it
// ends a broken one (kBroken).
FinSplitter::End FinSplitter::scanMessage() {
  advance(3);
  std::size_t depth = 1;
  bool textBlock = false;
  for (;;) {
    if (!ensure(1)) return End::kInput;
    const char c = at(0);
    if (c == '{' && startsWith("{1:")) return depth == 0 ? End::kMessage : End::kBroken;
    if (c == '$' && (depth == 0 || (m_LineStart && restOfLineIsBlank(1)))) return End::kSeparator;
    if (depth == 0) {
      if (detail::isFinFraming(c)) return End::kSeparator;
      if (c == '{') {
        depth = 1;
        if (startsWith("{4:") && !tagFormAhead(3)) {
          textBlock = true;
          advance(3);
          continue;
        }
      } else if (!detail::isFinBlank(c)) {
        return End::kOther;
      }
    } else if (c != '\n' && c != '{' && (textBlock || c != '}') &&
               !(m_LineStart && (c == '-' || c == '$'))) {
      skipWithinLine(textBlock);
      continue;
    } else if (textBlock) {
      if (m_LineStart && c == '-' && ensure(2) && at(1) == '}') {
        textBlock = false;
        depth = 0;
        advance(2);
        continue;
      }
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    }
    advance(1);
  }
}

// Inside a block, only a brace (in a text block only '{', which may begin "{1:") and what
// begins a line ('$', and "-}" in a text block) matter: the bytes up to the next brace, or
// through the line's end, are passed at once, within what is buffered and stopping where
// advance() would give the entry up.
void FinSplitter::skipWithinLine(bool textBlock) {
  const std::uint64_t scanned = m_BufferOffset + m_Pos - m_EntryOffset;
  const std::uint64_t giveUpAt = lastBeforeGivingUp() + 1;
  const std::size_t end = static_cast<std::size_t>(
      std::min<std::uint64_t>(m_Buffer.size(), m_Pos + (giveUpAt - scanned)));
  // The byte at m_Pos is none of them; memchr finds the others faster than a loop would.
  const char* const from = m_Buffer.data() + m_Pos + 1;
  std::size_t length = end - (m_Pos + 1);
  const auto shortenTo = [&](char c) {
    if (const void* found = std::memchr(from, c, length)) {
      length = static_cast<std::size_t>(static_cast<const char*>(found) - from);
      return true;
    }
    return false;
  };
  bool throughLineEnd = shortenTo('\n');
  if (shortenTo('{')) throughLineEnd = false;
  if (!textBlock && shortenTo('}')) throughLineEnd = false;
  advance(1 + length + (throughLineEnd ? 1 : 0));
}

// Moves over bytes that begin no message, up to the next boundary.
void FinSplitter::scanStray() {
  do {
    advance(1);
  } while (ensure(1) && at(0) != '$' && !detail::isFinFraming(at(0)) &&
           !(at(0) == '{' && startsWith("{1:")));
}

}  // namespace Orvane
