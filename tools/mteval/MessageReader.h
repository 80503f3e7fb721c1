#ifndef ORVANE_TOOLS_MTEVAL_MESSAGEREADER_H_
#define ORVANE_TOOLS_MTEVAL_MESSAGEREADER_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "InputFile.h"
#include "fin/FinSplitter.h"
#include "runtime/DocumentParser.h"

namespace mteval {

enum class InputFormat { kXml, kFin };

// One message of an input, cut out but neither converted nor parsed.
struct InputMessage {
  std::string name;        // the input's path, or "PATH#N" when the input holds several messages
  std::size_t number = 1;  // its place in the input, from 1
  std::size_t offset = 0;  // of its first byte in the input
  std::uint64_t inputBytesDone = 0;  // how much of the input lies before its end
  InputFormat format = InputFormat::kXml;
  std::string bytes;  // the message as it stands in the input
  // Set when the message, or its input, could not be read; `bytes` is then empty. Errors are
  // exceptions throughout; this one waits here so that it is reported in the message's place.
  std::exception_ptr failure;
};

// Reads the messages of one input in order, one at a time: memory holds the message being cut
// out and the one before it (kept until it is known whether the input holds several), not the
// input. An input whose first characters after a UTF-8 byte order mark, blanks, framing
// characters and `$` are "{1:" holds FIN messages (docs/fin-input.md); one whose first
// character after a byte order mark and blanks is '<', or that is UTF-16, is one XML document;
// anything else is neither. A message larger than DocumentParser::kMaxDocumentBytes is refused
// without being read whole.
//
// "PATH#N" (MessageName.h) is the N-th message of PATH alone, named "PATH#N", unless a file of
// that very name exists; a number past the end is a failure that says how many messages the
// input holds, and "PATH#0" one that says they are numbered from 1.
class MessageReader {
 public:
  // "-" is standard input. Opens nothing yet; opens the input as `kinds` allows (InputFile).
  explicit MessageReader(std::string path, InputKinds kinds = InputKinds::kAny);
  ~MessageReader();
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  // Returns the next message, or nothing after the last. Never throws: what goes wrong is a
  // message with its `failure` set, named after the input when the input itself failed (it
  // cannot be opened or read, it is neither XML nor FIN), after the message otherwise (a FIN
  // message too large). A failure of the input is its last message.
  std::optional<InputMessage> next();

  // Opens the input, as next() does first, and returns true iff it is a regular file of at most
  // `bytes` bytes or it cannot be opened (next() then gives that failure as the input's one
  // message). A larger regular file is closed again, and opened anew by next(); any other input
  // (a pipe) stays open for next(). REQUIRES: next() was not called yet.
  bool isSmallFile(std::uint64_t bytes);

 private:
  void resolveName();
  std::optional<InputMessage> nextOfInput();
  std::optional<InputMessage> nextWanted();
  std::optional<InputMessage> cut();
  void start();
  // Appends one read's bytes to m_Prefix and returns their count, 0 at the input's end.
  std::size_t readMore();

  std::string m_Name;  // as given
  std::string m_Path;  // of the input
  InputKinds m_Kinds;
  std::optional<std::size_t> m_Wanted;  // the one message to give, for "PATH#N"
  bool m_WantedGiven = false;
  bool m_NameResolved = false;
  std::unique_ptr<InputFile> m_File;
  InputFormat m_Format = InputFormat::kXml;
  std::unique_ptr<Orvane::FinSplitter> m_Splitter;
  std::string m_Prefix;             // what was read to tell the format; an XML input whole
  std::size_t m_PrefixUsed = 0;     // how much of it the splitter took
  std::unique_ptr<char[]> m_Chunk;  // what one read brings
  std::optional<InputMessage> m_Ahead;
  std::size_t m_Count = 0;  // messages cut out so far
  bool m_Started = false;
  bool m_Done = false;
};

// Returns message `number` (from 1) of the input at `path` as MessageReader gives it, or
// nothing when the input holds fewer messages. Reads no further than that message and the one
// after it.
std::optional<InputMessage> messageAt(const std::string& path, std::size_t number);

// Returns the XML document of `message`: its bytes, or the conversion of its FIN text. Throws
// the message's failure, or FinError.
std::string documentText(const InputMessage& message);

// Returns the document of `message`: XML parsed by `parser`, FIN built from its fields (the
// document that parsing documentText gives, less the blanks between elements). Throws like
// documentText, and ParseError.
Orvane::DocumentPtr parseMessage(const InputMessage& message, Orvane::DocumentParser& parser);

// Returns the text that reports `failure` of the input or message `name`: "name: reason", with
// the offset in the input where the reason is a FIN error.
std::string failureText(const std::string& name, const std::exception_ptr& failure);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_MESSAGEREADER_H_
