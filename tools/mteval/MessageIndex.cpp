#include "MessageIndex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "MessageName.h"

namespace mteval {
namespace {

std::string systemReason(int error) { return std::generic_category().message(error); }

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : m_Descriptor(descriptor) {}
  ~Descriptor() {
    if (m_Descriptor >= 0) ::close(m_Descriptor);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_Descriptor; }

 private:
  int m_Descriptor;
};

std::string messageName(const std::string& path, std::size_t index, std::size_t count) {
  return count > 1 ? path + "#" + std::to_string(index + 1) : path;
}

}  // namespace

bool MessageIndex::FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modifiedNs == other.modifiedNs;
}

MessageIndex::FileStamp MessageIndex::stampOf(const struct stat& status) {
  FileStamp stamp;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = status.st_size;
  stamp.modifiedNs =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return stamp;
}

InputMessage MessageIndex::message(const MessagePlace& place, const std::string& file) {
  // A message is read from a file (a bulk file's again from its place), which a pipe or a device
  // is not; and opening a FIFO would wait for a writer, in --follow deaf to SIGINT and SIGTERM.
  // This look says so in words; a FIFO put at the name after it, each read below refuses as it
  // opens the file (InputKinds::kFilesOnly), without waiting.
  struct stat status {};
  if (::stat(place.path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
      !S_ISDIR(status.st_mode)) {
    throw std::runtime_error(place.path +
                             ": not a regular file: a replay reads its messages from "
                             "files");
  }
  if (!place.index) {
    // A file of one message is read once, as it is used: nothing to keep.
    MessageReader reader(place.path, InputKinds::kFilesOnly);
    std::optional<InputMessage> first = reader.next();
    assert(first);  // an input gives a message, or its failure
    if (!reader.next()) return std::move(*first);
    const std::size_t count = indexOf(place.path, true)->places.size();
    throw std::runtime_error(file + ": holds " + std::to_string(count) + " messages; name one as " +
                             file + "#N");
  }
  for (bool fresh : {false, true}) {
    const std::shared_ptr<IndexedFile> indexed = indexOf(place.path, fresh);
    const std::size_t count = indexed->places.size();
    const std::size_t index = *place.index - 1;
    // An input that cannot be read, or a file of one bad message, says so first.
    const std::size_t shown = count == 1 && indexed->failures.count(0) ? 0 : index;
    if (shown >= count) {
      // A file that grew since it was indexed (a bulk file of the day, followed) may hold it.
      if (!fresh && changedSince(place.path, *indexed)) continue;
      throw std::runtime_error(file + ": " + messagesHeldText(count));
    }
    InputMessage message;
    message.number = shown + 1;
    message.name = messageName(place.path, shown, count);
    message.format = indexed->format;
    const auto failure = indexed->failures.find(shown);
    if (failure != indexed->failures.end()) {
      message.offset = indexed->places[shown].offset;
      message.failure = failure->second;
      return message;
    }
    if (readAt(place.path, *indexed, shown, message)) return message;
  }
  throw std::runtime_error(file + ": the file changed while the replay read it");
}

std::shared_ptr<MessageIndex::IndexedFile> MessageIndex::indexOf(const std::string& path,
                                                                 bool fresh) {
  std::shared_ptr<IndexedFile> file;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::shared_ptr<IndexedFile>& kept = m_Files[path];
    if (!kept || fresh) {
      if (kept) m_PlacesKept -= kept->placesCounted;
      kept = std::make_shared<IndexedFile>();
    }
    kept->lastUse = ++m_Uses;
    file = kept;
  }
  std::lock_guard<std::mutex> reading(file->reading);
  if (!file->read) {
    readIndex(path, *file);
    file->read = true;
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto kept = m_Files.find(path);
    if (kept != m_Files.end() && kept->second == file) {
      file->placesCounted = file->places.size();
      m_PlacesKept += file->placesCounted;
      forgetOldest();
    }
  }
  return file;
}

void MessageIndex::readIndex(const std::string& path, IndexedFile& file) {
  struct stat before {};
  const bool stamped = ::stat(path.c_str(), &before) == 0;
  MessageReader reader(path, InputKinds::kFilesOnly);
  while (std::optional<InputMessage> message = reader.next()) {
    file.format = message->format;
    if (message->failure) file.failures.emplace(file.places.size(), message->failure);
    file.places.push_back(Place{message->offset, message->bytes.size()});
  }
  // A file that could not be opened gives its failure, so the stamp is not needed then.
  if (stamped) file.stamp = stampOf(before);
}

bool MessageIndex::readAt(const std::string& path, const IndexedFile& file, std::size_t index,
                          InputMessage& message) {
  int opened;
  do {
    // Without waiting for a writer: a FIFO put here since fails the stamp below.
    opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) throw std::runtime_error(path + ": cannot open: " + systemReason(errno));
  const Descriptor descriptor(opened);
  struct stat status {};
  if (::fstat(descriptor.get(), &status) != 0) {
    throw std::runtime_error(path + ": cannot open: " + systemReason(errno));
  }
  if (!(stampOf(status) == file.stamp)) return false;
  const Place& place = file.places[index];
  message.offset = place.offset;
  message.bytes.resize(place.size);
  std::size_t done = 0;
  while (done < place.size) {
    const ssize_t count = ::pread(descriptor.get(), &message.bytes[done], place.size - done,
                                  static_cast<off_t>(place.offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw std::runtime_error(path + ": cannot read: " + systemReason(errno));
    if (count == 0) return false;  // shorter than when it was read
    done += static_cast<std::size_t>(count);
  }
  return true;
}

bool MessageIndex::changedSince(const std::string& path, const IndexedFile& file) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !(stampOf(status) == file.stamp);
}

void MessageIndex::forgetOldest() {
  while (m_PlacesKept > kMaxPlacesKept && m_Files.size() > 1) {
    const auto oldest = std::min_element(
        m_Files.begin(), m_Files.end(),
        [](const auto& a, const auto& b) { return a.second->lastUse < b.second->lastUse; });
    m_PlacesKept -= oldest->second->placesCounted;
    m_Files.erase(oldest);
  }
}

}  // namespace mteval
