#include <atomic>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "Trace.h"

namespace Orvane {
namespace {

std::atomic<bool> terminated{false};
std::atomic<std::ostream*> sink{&std::cerr};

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

void FileOutputter::terminate() { terminated.store(true, std::memory_order_release); }
void FileOutputter::revive() { terminated.store(false, std::memory_order_release); }

}  // namespace Orvane
