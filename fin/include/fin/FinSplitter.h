#ifndef ORVANE_FIN_FINSPLITTER_H_
#define ORVANE_FIN_FINSPLITTER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "HostExport.h"

namespace Orvane {

// The FIN text of one entry of an input, as it stands: a message, a network ACK/NACK (service
// 21) with the message it acknowledges, an ACK/NACK alone, or bytes that are none of these and
// that the conversion will refuse.
struct FinText {
  std::size_t offset = 0;  // of its first byte in the input
  std::string text;
};

// Cuts FIN input into its entries while it is read, holding one entry (and what one read
// brings) at a time, so that memory does not grow with the input. It only finds the boundaries
// of entries (the rules are in docs/fin-input.md); the conversion checks what they hold. So an
// entry that is malformed costs only itself: the next one begins at the next boundary.
class ORVANE_HOST_API FinSplitter {
 public:
  // Fills `buffer` with up to `size` bytes of the input and returns their count, 0 at its end.
  // May throw; the exception then passes to the caller of next().
  using ReadBytes = std::function<std::size_t(char* buffer, std::size_t size)>;

  // `maxEntryBytes` bounds the text of one entry.
  FinSplitter(ReadBytes read, std::size_t maxEntryBytes);

  // Returns the next entry of the input, or nothing once the input is exhausted. Separators and
  // framing between entries are left out; so is a UTF-8 byte order mark at the input's start.
  // Throws FinError for an entry of more than maxEntryBytes (every byte read for it counts,
  // those looked at ahead included), which is then read without being kept up to its end; the
  // next call continues after it. When it has not ended within another maxEntryBytes, the
  // FinError says so and the input counts as exhausted. An exception of `read` passes through,
  // and the input then counts as exhausted.
  std::optional<FinText> next();

  // The number of input bytes that the entries returned so far, with what stood before them,
  // cover: how far the input has been read, for a progress display.
  std::uint64_t bytesDone() const { return m_BufferOffset + m_Begin; }

 private:
  // Where a scanned message ends: at the end of the input, at a separator, at the "{1:" of the
  // next message (kMessage between blocks, kBroken inside a block left open), or at another
  // character between blocks.
  enum class End { kInput, kSeparator, kMessage, kBroken, kOther };

  // The most bytes an entry may be scanned over before the input is given up.
  std::uint64_t lastBeforeGivingUp() const {
    return 2 * static_cast<std::uint64_t>(m_MaxEntryBytes);
  }
  bool ensure(std::size_t count);
  bool withinBound(std::size_t ahead);
  void fill();
  char at(std::size_t ahead) const { return m_Buffer[m_Pos + ahead]; }
  bool startsWith(const char* prefix);
  void advance(std::size_t count);
  bool restOfLineIsBlank(std::size_t ahead);
  bool tagFormAhead(std::size_t ahead);
  bool ackNackAhead();
  void skipBetweenEntries();
  End scanMessage();
  void skipWithinLine(bool textBlock);
  void scanStray();

  ReadBytes m_Read;
  std::size_t m_MaxEntryBytes;
  std::size_t m_ReadSize;  // what the next read asks for
  std::string m_Buffer;
  std::uint64_t m_BufferOffset = 0;  // input offset of m_Buffer[0]
  std::size_t m_Begin = 0;           // where the entry being cut out begins in m_Buffer
  std::size_t m_Pos = 0;             // where the scan stands in m_Buffer
  std::uint64_t m_EntryOffset = 0;   // input offset of the entry being cut out
  bool m_AtEnd = false;
  bool m_TooLarge = false;  // the entry outgrew the bound: its bytes are dropped as they pass
  bool m_GivenUp = false;   // it outgrew twice the bound: nothing more is read
  bool m_LineStart = true;
};

}  // namespace Orvane

#endif  // ORVANE_FIN_FINSPLITTER_H_
