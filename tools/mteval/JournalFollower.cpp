#include "JournalFollower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace mteval {
namespace {

const std::size_t kReadSize = 64 * 1024;

std::string errorText() { return std::strerror(errno); }

}  // namespace

JournalFollower::JournalFollower(std::string path, std::function<void(const std::string&)> notice)
    : m_Path(std::move(path)), m_Notice(std::move(notice)) {}

JournalFollower::~JournalFollower() { close(); }

std::size_t JournalFollower::readAvailable(std::vector<JournalLine>& lines, std::size_t max) {
  assert(max > 0);
  std::size_t taken = 0;
  if (m_Fd < 0 && !open()) return 0;
  takeLines(lines, taken, max);
  while (taken < max) {
    if (!readMore() && !switchIfReplaced()) break;
    takeLines(lines, taken, max);
  }
  return taken;
}

bool JournalFollower::readMore() {
  char buffer[kReadSize];
  ssize_t count;
  do {
    count = ::read(m_Fd, buffer, sizeof buffer);
  } while (count < 0 && errno == EINTR);
  if (count < 0) throw std::runtime_error(m_Path + ": cannot read: " + errorText());
  if (count == 0) return false;
  m_Offset += count;
  m_Pending.append(buffer, static_cast<std::size_t>(count));
  return true;
}

void JournalFollower::takeLines(std::vector<JournalLine>& lines, std::size_t& taken,
                                std::size_t max) {
  std::size_t start = 0;
  while (taken < max) {
    const std::size_t end = m_Pending.find('\n', start);
    if (end == std::string::npos) break;
    JournalLine line;
    line.number = ++m_Number;
    line.overLong = m_Discarding || end - start > kJournalLineLimit;
    if (!line.overLong) line.text = m_Pending.substr(start, end - start);
    lines.push_back(std::move(line));
    m_Discarding = false;
    ++taken;
    start = end + 1;
  }
  m_Pending.erase(0, start);
  // A line that outgrows the limit is not held: only the rest of it, up to its line break, is
  // waited for, and dropped.
  if (m_Pending.size() > kJournalLineLimit && m_Pending.find('\n') == std::string::npos) {
    m_Discarding = true;
    m_Pending.clear();
  }
}

bool JournalFollower::switchIfReplaced() {
  struct stat now;
  // Renamed away and no new file yet: the old one may still grow.
  if (::stat(m_Path.c_str(), &now) != 0) return false;
  if (now.st_dev == m_Device && now.st_ino == m_Inode) {
    if (now.st_size >= m_Offset) return false;
    m_Notice(m_Path + ": truncated; reading it again from its start");
    if (::lseek(m_Fd, 0, SEEK_SET) != 0) {
      throw std::runtime_error(m_Path + ": cannot seek: " + errorText());
    }
    m_Offset = 0;
    m_Number = 0;
    m_Pending.clear();
    m_Discarding = false;
    return true;
  }
  // A writer may have added to the old file since it read as ended.
  if (readMore()) return true;
  if (!m_Pending.empty() || m_Discarding) {
    m_Notice(m_Path + ": line " + std::to_string(m_Number + 1) +
             " of the rotated file has no line break; it is not applied");
  }
  close();
  m_Notice(m_Path + ": rotated; following the new file");
  return open();
}

bool JournalFollower::open() {
  // Without waiting: opening a FIFO would wait for a writer, deaf to SIGINT and SIGTERM (they
  // are blocked, and waited for between reads).
  const int fd = ::open(m_Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (!m_Missing) m_Notice(m_Path + ": cannot open: " + errorText() + "; waiting for it");
    m_Missing = true;
    return false;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0) {
    const std::string reason = errorText();
    ::close(fd);
    throw std::runtime_error(m_Path + ": cannot read: " + reason);
  }
  // A pipe or a device has no size to tell truncation by, nor a start to read again from.
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd);
    throw std::runtime_error(m_Path + ": not a regular file: --follow reads a file that grows (" +
                             "replay a pipe without --follow)");
  }
  if (m_Missing) m_Notice(m_Path + ": opened");
  m_Missing = false;
  m_Fd = fd;
  m_Device = opened.st_dev;
  m_Inode = opened.st_ino;
  m_Offset = 0;
  m_Number = 0;
  m_Pending.clear();
  m_Discarding = false;
  return true;
}

void JournalFollower::close() {
  if (m_Fd >= 0) ::close(m_Fd);
  m_Fd = -1;
}

}  // namespace mteval
