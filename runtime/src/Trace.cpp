#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "Trace.h"

namespace Orvane {
namespace {

std::atomic<bool> terminated{false};
std::atomic<std::ostream*> sink{&std::cerr};

// A thread's line buffer is kept up to this size; a longer line's is given back.
const std::size_t kKeptCapacity = 4096;

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Returns the index of the first byte of `piece` from `from` on that a line must not hold as it
// is (below 0x20, or 0x7F), or piece.size(). Eight bytes are tested at a time: most pieces hold
// none, and each line's pieces are scanned whole.
std::size_t firstControl(std::string_view piece, std::size_t from) {
  const std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t kHigh = 0x8080808080808080ull;
  std::size_t i = from;
  for (; i + 8 <= piece.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, piece.data() + i, sizeof word);
    // Set iff some byte is below 0x20, and iff some byte is 0x7F (some byte of `del` is zero).
    const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;
    const std::uint64_t del = word ^ (kOnes * 0x7F);
    if ((below | ((del - kOnes) & ~del & kHigh)) != 0) break;
  }
  for (; i < piece.size(); ++i) {
    if (isControl(static_cast<unsigned char>(piece[i]))) return i;
  }
  return piece.size();
}

void composeLine(std::string& text, const char* levelTag, const char* file, int line,
                 const std::string_view* pieces, std::size_t count) {
  char digits[16];
  const std::to_chars_result number = std::to_chars(digits, digits + sizeof digits, line);
  const std::string_view parts[] = {levelTag, file, "] - ",
                                    std::string_view(digits, number.ptr - digits), " : "};
  // Most lines hold no byte to escape: they are copied into a buffer sized once, and only a
  // line with such a byte is composed piece by piece.
  std::size_t size = 1;
  for (const std::string_view part : parts) size += part.size();
  bool plain = true;
  for (std::size_t i = 0; i < count && plain; ++i) {
    size += pieces[i].size();
    plain = firstControl(pieces[i], 0) == pieces[i].size();
  }
  text.clear();
  if (!plain) {
    for (const std::string_view part : parts) text += part;
    for (std::size_t i = 0; i < count; ++i) FileOutputter::appendMessagePiece(text, pieces[i]);
    text += '\n';
    return;
  }
  text.resize(size);
  char* at = &text[0];
  const auto copy = [&at](std::string_view piece) {
    if (piece.empty()) return;
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  };
  for (const std::string_view part : parts) copy(part);
  for (std::size_t i = 0; i < count; ++i) copy(pieces[i]);
  *at = '\n';
}

void writeComposed(const std::string& text) {
  std::ostream& out = FileOutputter::getStream();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

}  // namespace

bool FileOutputter::wasTerminated() { return terminated.load(std::memory_order_acquire); }
std::ostream& FileOutputter::getStream() { return *sink.load(std::memory_order_acquire); }
void FileOutputter::setStream(std::ostream& stream) {
  sink.store(&stream, std::memory_order_release);
}
void FileOutputter::appendMessagePiece(std::string& line, std::string_view piece) {
  static const char kHex[] = "0123456789ABCDEF";
  std::size_t plain = 0;  // the start of the bytes not yet appended
  for (std::size_t i = firstControl(piece, 0); i < piece.size(); i = firstControl(piece, plain)) {
    const unsigned char c = static_cast<unsigned char>(piece[i]);
    line.append(piece.data() + plain, i - plain);
    plain = i + 1;
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      const char escape[] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
      line.append(escape, sizeof escape);
    }
  }
  line.append(piece.data() + plain, piece.size() - plain);
}

void FileOutputter::writeMessagePiece(std::ostream& out, std::string_view piece) {
  std::string escaped;
  appendMessagePiece(escaped, piece);
  out.write(escaped.data(), static_cast<std::streamsize>(escaped.size()));
}

void FileOutputter::writeLine(const char* levelTag, const char* file, int line,
                              const std::string_view* pieces, std::size_t count) {
  // Composed in a buffer that keeps its capacity from line to line; a line that a logging stream
  // writes while the buffer is in use gets one of its own.
  thread_local std::string buffer;
  thread_local bool inUse = false;
  if (inUse) {
    std::string own;
    composeLine(own, levelTag, file, line, pieces, count);
    writeComposed(own);
    return;
  }
  inUse = true;
  struct Release {
    ~Release() {
      inUse = false;
      if (buffer.capacity() > kKeptCapacity) std::string().swap(buffer);
    }
  } release;
  composeLine(buffer, levelTag, file, line, pieces, count);
  writeComposed(buffer);
}

void FileOutputter::terminate() { terminated.store(true, std::memory_order_release); }
void FileOutputter::revive() { terminated.store(false, std::memory_order_release); }

}  // namespace Orvane
