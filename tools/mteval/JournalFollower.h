#ifndef ORVANE_TOOLS_MTEVAL_JOURNALFOLLOWER_H_
#define ORVANE_TOOLS_MTEVAL_JOURNALFOLLOWER_H_

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Journal.h"

namespace mteval {

// Reads a journal that another process appends to, as `tail -F` does: a line once it is
// complete (ends with a line break), following the name when the journal is rotated (renamed
// and a new file made under its name: the old file is read to its end first) and reading a file
// truncated in place from its start again. A journal absent or unreadable is tried again at every
// read; one that is no regular file (a FIFO, a folder) is refused: readAvailable throws
// std::runtime_error.
class JournalFollower {
 public:
  // `notice` receives what the operator should know, one line each without line break: the
  // journal cannot be opened (once until it can), it was rotated or truncated, or its old file
  // ended in a line without line break, which is not applied.
  JournalFollower(std::string path, std::function<void(const std::string&)> notice);
  ~JournalFollower();
  JournalFollower(const JournalFollower&) = delete;
  JournalFollower& operator=(const JournalFollower&) = delete;

  // Appends to `lines` the complete lines that are there now, at most `max`, without waiting.
  // A line longer than kJournalLineLimit comes with `overLong` and no text. Returns the number
  // of lines appended. REQUIRES: max > 0.
  std::size_t readAvailable(std::vector<JournalLine>& lines, std::size_t max);

 private:
  // Reads what the open file holds beyond what was read; returns false at its end.
  bool readMore();
  // Takes the complete lines out of the buffer, at most `max` in all.
  void takeLines(std::vector<JournalLine>& lines, std::size_t& taken, std::size_t max);
  // At the end of the open file: opens the file now under the name when it is another, or
  // starts again when the file shrank. Returns true iff there may be more to read.
  bool switchIfReplaced();
  bool open();
  void close();

  std::string m_Path;
  std::function<void(const std::string&)> m_Notice;
  int m_Fd = -1;
  dev_t m_Device = 0;
  ino_t m_Inode = 0;
  off_t m_Offset = 0;         // of the open file, read so far
  std::string m_Pending;      // read, not yet a complete line
  bool m_Discarding = false;  // inside a line longer than the limit
  std::size_t m_Number = 0;   // of the last line taken
  bool m_Missing = false;     // the operator was told the journal cannot be opened
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_JOURNALFOLLOWER_H_
