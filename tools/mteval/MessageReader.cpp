#include "MessageReader.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <utility>

#include "MessageName.h"
#include "fin/FinConverter.h"

namespace mteval {
namespace {

constexpr std::size_t kMaxMessageBytes = Orvane::DocumentParser::kMaxDocumentBytes;
constexpr std::size_t kReadSize = 64 * 1024;
// How far into an input whose first bytes are damaged a "{1:" still makes it FIN.
constexpr std::size_t kFinSearchBytes = 64 * 1024;
const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns true iff `prefix` (the beginning of an input) is an XML document: '<' after a byte
// order mark and blanks, or UTF-16 or UTF-32 (a byte order mark, or '<' with zero bytes beside
// it; either byte order).
bool looksLikeXml(const std::string& prefix) {
  if (prefix.compare(0, 2, "\xFE\xFF", 2) == 0 || prefix.compare(0, 2, "\xFF\xFE", 2) == 0 ||
      prefix.compare(0, 2, "\0<", 2) == 0 || prefix.compare(0, 2, "<\0", 2) == 0 ||
      prefix.compare(0, 4, "\0\0\xFE\xFF", 4) == 0 || prefix.compare(0, 4, "\0\0\0<", 4) == 0) {
    return true;
  }
  std::size_t i = prefix.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  while (i < prefix.size() && isBlank(prefix[i])) ++i;
  return i < prefix.size() && prefix[i] == '<';
}

// The first bytes of `text` from `from`, quoted, with bytes other than printable ASCII in hex.
std::string quoteStart(const std::string& text, std::size_t from) {
  constexpr std::size_t kShown = 16;
  std::string quoted = "\"";
  for (std::size_t i = from; i < text.size() && i < from + kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      quoted += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      quoted += escaped;
    }
  }
  return quoted + (text.size() > from + kShown ? "\"..." : "\"");
}

// The reason why `prefix`, what was read to tell the format (the whole input when `whole`),
// tells neither.
std::string neitherReason(const std::string& prefix, bool whole) {
  const std::size_t first = Orvane::finContentStart(prefix);
  if (prefix.empty()) return "the input is empty";
  if (first >= prefix.size()) {
    // What lies past the bytes read is not known.
    return whole ? "it holds nothing but blanks and separators"
                 : "its first " + std::to_string(prefix.size()) +
                       " bytes hold nothing but blanks and separators";
  }
  return "at offset " + std::to_string(first) + " it holds " + quoteStart(prefix, first) +
         ", where XML begins with '<' and FIN with \"{1:\"";
}

// Returns true iff `message` stands for its input failing as a whole (InputError).
bool isInputFailure(const InputMessage& message) {
  if (!message.failure) return false;
  try {
    std::rethrow_exception(message.failure);
  } catch (const InputError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

MessageReader::MessageReader(std::string path, InputKinds kinds)
    : m_Name(path), m_Path(std::move(path)), m_Kinds(kinds) {}

MessageReader::~MessageReader() = default;

void MessageReader::resolveName() {
  if (m_NameResolved) return;
  m_NameResolved = true;
  // "FILE#N" names one message of FILE, unless a file of that very name exists.
  const std::optional<MessageName> named = splitMessageName(m_Name);
  std::error_code ignored;
  if (named && named->path != "-" && !std::filesystem::exists(m_Name, ignored) &&
      std::filesystem::exists(named->path, ignored)) {
    m_Path = named->path;
    m_Wanted = named->number;
  }
}

std::optional<InputMessage> MessageReader::next() {
  resolveName();
  return m_Wanted ? nextWanted() : nextOfInput();
}

bool MessageReader::isSmallFile(std::uint64_t bytes) {
  assert(!m_Started && !m_File);
  resolveName();
  try {
    m_File = std::make_unique<InputFile>(m_Path, m_Kinds);
  } catch (const InputError&) {
    return true;  // start() meets the same failure and makes it the input's message
  }
  const std::optional<std::uint64_t> size = m_File->bytesLeft();
  if (size && *size <= bytes) return true;
  // A larger regular file is opened again to be read, so that the inputs waiting their turn hold
  // no descriptor; any other input stays open, as a pipe's writer is met once.
  if (size) m_File.reset();
  return false;
}

// Reads up to the wanted message and gives it alone, named as it was asked for.
std::optional<InputMessage> MessageReader::nextWanted() {
  if (m_WantedGiven) return std::nullopt;
  m_WantedGiven = true;
  const auto refusal = [this](const std::string& reason) {
    InputMessage message;
    message.name = m_Name;
    message.failure = std::make_exception_ptr(InputError(m_Name + ": " + reason));
    return message;
  };
  if (*m_Wanted == 0) {
    m_Started = true;
    return refusal(kNumberedFromOne);
  }
  std::optional<InputMessage> last;
  while (std::optional<InputMessage> message = nextOfInput()) {
    if (message->number == *m_Wanted) {
      message->name = m_Name;
      return message;
    }
    last = std::move(message);
  }
  // An input that could not be read as a whole says so, rather than how little it held.
  if (last && isInputFailure(*last)) return last;
  return refusal(messagesHeldText(last ? last->number : 0));
}

std::optional<InputMessage> MessageReader::nextOfInput() {
  if (!m_Started) m_Ahead = cut();
  std::optional<InputMessage> current = std::move(m_Ahead);
  m_Ahead.reset();
  if (!current) return std::nullopt;
  m_Ahead = cut();
  if (current->name.empty()) {
    current->name =
        current->number > 1 || m_Ahead ? m_Path + "#" + std::to_string(current->number) : m_Path;
  }
  return current;
}

// Opens the input and reads enough of it to tell its format; an XML input is read whole, up
// to one byte past the limit, so that the parser refuses it with its size.
std::size_t MessageReader::readMore() {
  const std::optional<std::uint64_t> left = m_File->bytesLeft();
  if (left && *left > 0) {
    // A regular file says how much it holds: its bytes go straight into the text, which grows
    // once to hold them and is cleared over no more than the read fills.
    const std::size_t had = m_Prefix.size();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(*left, kReadSize));
    m_Prefix.resize(had + want);
    const std::size_t count = m_File->read(&m_Prefix[had], want);
    m_Prefix.resize(had + count);
    return count;
  }
  if (left) {
    // Past the size it had when opened, a small read finds its end, or what was added since.
    char tail[4096];
    const std::size_t count = m_File->read(tail, sizeof tail);
    m_Prefix.append(tail, count);
    return count;
  }
  // Read into a chunk of its own: growing the text first would clear the bytes to be read over.
  if (!m_Chunk) m_Chunk.reset(new char[kReadSize]);  // not cleared: each read fills it
  const std::size_t count = m_File->read(m_Chunk.get(), kReadSize);
  m_Prefix.append(m_Chunk.get(), count);
  return count;
}

void MessageReader::start() {
  if (!m_File) m_File = std::make_unique<InputFile>(m_Path, m_Kinds);
  const auto decided = [&] {
    const std::size_t first = Orvane::finContentStart(m_Prefix);
    return (first < m_Prefix.size() && m_Prefix.size() - first >= 4) ||
           m_Prefix.size() > kMaxMessageBytes;
  };
  std::size_t count = 1;
  while (count > 0 && !decided()) count = readMore();
  if (looksLikeXml(m_Prefix)) {
    m_Format = InputFormat::kXml;
    while (count > 0 && m_Prefix.size() <= kMaxMessageBytes) count = readMore();
    return;
  }
  if (!Orvane::looksLikeFin(m_Prefix)) {
    // Damaged first bytes: a "{1:" near the start still makes the input FIN, and the splitter
    // makes what stands before it one refused entry; a NUL byte before it makes it binary.
    while (count > 0 && m_Prefix.size() < kFinSearchBytes + 2) count = readMore();
    const std::size_t first = m_Prefix.find("{1:");
    if (first >= kFinSearchBytes || m_Prefix.find('\0') < first) {
      throw InputError(m_Path + ": neither XML nor FIN: " + neitherReason(m_Prefix, count == 0));
    }
  }
  m_Format = InputFormat::kFin;
  m_Splitter = std::make_unique<Orvane::FinSplitter>(
      [this](char* buffer, std::size_t size) -> std::size_t {
        if (m_PrefixUsed < m_Prefix.size()) {
          const std::size_t count = std::min(size, m_Prefix.size() - m_PrefixUsed);
          std::memcpy(buffer, m_Prefix.data() + m_PrefixUsed, count);
          m_PrefixUsed += count;
          return count;
        }
        return m_File->read(buffer, size);
      },
      kMaxMessageBytes);
}

std::optional<InputMessage> MessageReader::cut() {
  if (m_Done) return std::nullopt;
  InputMessage message;
  message.number = m_Count + 1;
  try {
    if (!m_Started) {
      m_Started = true;
      start();
    }
    message.format = m_Format;
    if (m_Format == InputFormat::kXml) {
      message.bytes = std::move(m_Prefix);
      message.inputBytesDone = message.bytes.size();
      message.name = m_Path;
      m_Done = true;
    } else {
      try {
        std::optional<Orvane::FinText> entry = m_Splitter->next();
        if (!entry) {
          m_Done = true;
          return std::nullopt;
        }
        message.offset = entry->offset;
        message.bytes = std::move(entry->text);
      } catch (const Orvane::FinError& e) {
        // Too large: this message fails, the next one follows.
        message.offset = e.offset();
        message.failure = std::current_exception();
      }
      message.inputBytesDone = m_Splitter->bytesDone();
    }
  } catch (...) {
    // The input itself failed, so nothing follows.
    message.name = m_Path;
    message.bytes.clear();
    message.failure = std::current_exception();
    m_Done = true;
  }
  ++m_Count;
  return message;
}

std::optional<InputMessage> messageAt(const std::string& path, std::size_t number) {
  MessageReader reader(path);
  while (std::optional<InputMessage> message = reader.next()) {
    if (message->number == number) return message;
  }
  return std::nullopt;
}

std::string documentText(const InputMessage& message) {
  if (message.failure) std::rethrow_exception(message.failure);
  if (message.format == InputFormat::kXml) return message.bytes;
  return Orvane::convertFinEntry(Orvane::FinText{message.offset, message.bytes}).xml;
}

Orvane::DocumentPtr parseMessage(const InputMessage& message, Orvane::DocumentParser& parser) {
  if (message.failure) std::rethrow_exception(message.failure);
  if (message.format == InputFormat::kXml) return parser.parse(message.bytes, message.name);
  // A FIN message becomes its document directly, with no XML text to write and parse again.
  return Orvane::buildFinEntryDocument(
      Orvane::FinText{message.offset, message.bytes},
      message.name + ": offset " + std::to_string(message.offset) + ": converted document");
}

std::string failureText(const std::string& name, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Orvane::ParseError& e) {
    return e.what();  // names the input itself, with line and column
  } catch (const InputError& e) {
    return e.what();  // names the input itself
  } catch (const std::bad_alloc&) {
    return name + ": out of memory";
  } catch (const std::exception& e) {
    return name + ": " + e.what();
  } catch (...) {
    return name + ": failed for an unknown reason";
  }
}

}  // namespace mteval
