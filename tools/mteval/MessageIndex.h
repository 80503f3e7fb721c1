#ifndef ORVANE_TOOLS_MTEVAL_MESSAGEINDEX_H_
#define ORVANE_TOOLS_MTEVAL_MESSAGEINDEX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Journal.h"
#include "MessageReader.h"

namespace mteval {

// The messages that a journal names, for the replay. A file of several messages is read once,
// the first time a journal names one of them (FILE#N): its messages are cut out as
// MessageReader cuts them and only where each lies is kept; each message named is then read
// alone from its place. So naming the messages of many files in any order costs one reading of
// each file and one of each message, and memory holds these places, not the files. Safe for
// several threads at once, which share one reading of each file.
class MessageIndex {
 public:
  // Places kept for the files read so far, at most (a file of more is still kept alone): the
  // files used longest ago are forgotten first, and read again when named again.
  static constexpr std::size_t kMaxPlacesKept = std::size_t{1} << 20;

  MessageIndex() = default;
  MessageIndex(const MessageIndex&) = delete;
  MessageIndex& operator=(const MessageIndex&) = delete;

  // Returns the message at `place`, which the journal names `file`: the only message of the
  // file, or its message place.index. The message is as MessageReader gives it, failure
  // included. Throws std::runtime_error naming the file when it is no regular file nor folder
  // (a FIFO, a device), when the file holds several messages and `place` names none, when it
  // holds fewer than place.index, when it cannot be read again or changed since it was read.
  InputMessage message(const MessagePlace& place, const std::string& file);

 private:
  // Where one message lies in its file.
  struct Place {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };
  // What is known of a file, and how it stood (its status) when it was read.
  struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp& other) const;
  };
  struct IndexedFile {
    std::mutex reading;  // held while the file is read, so that one thread reads it
    bool read = false;
    FileStamp stamp;
    InputFormat format = InputFormat::kXml;
    std::vector<Place> places;
    std::map<std::size_t, std::exception_ptr> failures;  // by message index, from 0
    std::uint64_t lastUse = 0;                           // guarded by m_Mutex, like the next
    std::size_t placesCounted = 0;                       // in m_PlacesKept
  };

  static FileStamp stampOf(const struct stat& status);
  std::shared_ptr<IndexedFile> indexOf(const std::string& path, bool fresh);
  static void readIndex(const std::string& path, IndexedFile& file);
  // Reads the message at `index` of `file` from `path`; returns false when the file's status
  // differs from the one it had when indexed.
  static bool readAt(const std::string& path, const IndexedFile& file, std::size_t index,
                     InputMessage& message);
  // Returns true iff the file at `path` is no longer as it was when `file` was indexed.
  static bool changedSince(const std::string& path, const IndexedFile& file);
  void forgetOldest();

  std::mutex m_Mutex;  // guards the members below
  std::map<std::string, std::shared_ptr<IndexedFile>> m_Files;
  std::size_t m_PlacesKept = 0;
  std::uint64_t m_Uses = 0;
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_MESSAGEINDEX_H_
