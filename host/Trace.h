#ifndef ORVANE_HOST_TRACE_H_
#define ORVANE_HOST_TRACE_H_

#include <array>
#include <charconv>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "HostExport.h"

namespace Orvane {

// The host's process-wide log sink. Every log line goes to one stream, which the host chooses;
// while the sink is terminated no line may be written at all.
class ORVANE_HOST_API FileOutputter {
 public:
  // Returns true iff no line may be written now.
  static bool wasTerminated();
  // Returns the stream that receives the lines. Standard error unless the host chose another.
  static std::ostream& getStream();

  // Appends `piece`, a part of a line's message, to `line` so that the line stays one line: CR
  // as "\r", LF as "\n", every other control character (below 0x20, and 0x7F) as "\xNN" with
  // two upper-case hex digits; every other byte unchanged, so UTF-8 passes through. A value read
  // from a message can then never start a line of its own.
  static void appendMessagePiece(std::string& line, std::string_view piece);
  // Writes `piece` to `out` as appendMessagePiece appends it (the form plugins built against
  // earlier headers call).
  static void writeMessagePiece(std::ostream& out, std::string_view piece);

  // Host controls. REQUIRES: `stream` outlives its use as the sink.
  static void setStream(std::ostream& stream);
  static void terminate();
  static void revive();
};

namespace trace {

// A piece of a line as text: a text as it is, anything else as a stream writes it.
template <typename Piece, bool kIsText = std::is_convertible_v<const Piece&, std::string_view>>
class PieceText {
 public:
  explicit PieceText(const Piece& piece) : m_View(piece) {}
  std::string_view view() const { return m_View; }

 private:
  std::string_view m_View;
};

template <typename Piece>
class PieceText<Piece, false> {
 public:
  explicit PieceText(const Piece& piece) {
    std::ostringstream text;
    text << piece;
    m_Text = text.str();
  }
  std::string_view view() const { return m_Text; }

 private:
  std::string m_Text;
};

// Writes "<levelTag><file>] - <line> : ", the pieces as appendMessagePiece appends them and "\n"
// to the sink's stream in one write, then flushes it. An unbuffered stream such as standard
// error passes each write on at once, so a line written in pieces could be cut by another
// thread's. Only the sink's published services are called, so that a plugin needs no other.
inline void writeComposedLine(const char* levelTag, const char* file, int line,
                              const std::string_view* pieces, std::size_t count) {
  char digits[16];
  const std::to_chars_result number = std::to_chars(digits, digits + sizeof digits, line);
  std::string text;
  text.reserve(256);
  text += levelTag;
  text += file;
  text += "] - ";
  text.append(digits, number.ptr);
  text += " : ";
  for (std::size_t i = 0; i < count; ++i) FileOutputter::appendMessagePiece(text, pieces[i]);
  text += '\n';
  std::ostream& out = FileOutputter::getStream();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

template <typename... Texts>
void writeTexts(const char* levelTag, const char* file, int line, const Texts&... texts) {
  const std::array<std::string_view, sizeof...(Texts)> views{texts.view()...};
  writeComposedLine(levelTag, file, line, views.data(), views.size());
}

// Writes one log line (writeComposedLine): the pieces follow one another with nothing added
// between them, control characters escaped.
template <typename... Pieces>
void writeLine(const char* levelTag, const char* file, int line, const Pieces&... pieces) {
  writeTexts(levelTag, file, line, PieceText<Pieces>(pieces)...);
}

}  // namespace trace
}  // namespace Orvane

// The pieces are evaluated only when the line is written: a terminated sink costs one test.
#define ORVANE_LOG_LINE(levelTag, ...)                                       \
  do {                                                                       \
    if (!::Orvane::FileOutputter::wasTerminated()) {                         \
      ::Orvane::trace::writeLine(levelTag, __FILE__, __LINE__, __VA_ARGS__); \
    }                                                                        \
  } while (false)

#define LOG_DEBUG(...) ORVANE_LOG_LINE("DEBUG [", __VA_ARGS__)
#define LOG_TRACE(...) ORVANE_LOG_LINE("TRACE [", __VA_ARGS__)

#endif  // ORVANE_HOST_TRACE_H_
