#include "SqliteReadGuard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {
namespace {

// The bytes that SQLite's unix locking takes for a SHARED lock: after its PENDING and
// RESERVED bytes at 1 GiB, 510 bytes that a writer locks whole for EXCLUSIVE.
const off_t kReservedByte = 0x40000000 + 1;
const off_t kSharedFirst = 0x40000000 + 2;
const off_t kSharedSize = 510;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// True iff a rollback journal lies beside the file open as `descriptor` that SQLite would roll
// back: it starts with a header (a first byte other than zero) and no writer holds the RESERVED
// lock, which a live transaction writing it holds.
bool leftJournal(const std::string& path, int descriptor) {
  const int journal = ::open((path + "-journal").c_str(), O_RDONLY | O_CLOEXEC);
  if (journal < 0) return false;
  char first = 0;
  const bool started = ::read(journal, &first, 1) == 1 && first != 0;
  ::close(journal);
  if (!started) return false;
  struct flock reserved {};
  reserved.l_type = F_WRLCK;
  reserved.l_whence = SEEK_SET;
  reserved.l_start = kReservedByte;
  reserved.l_len = 1;
  return ::fcntl(descriptor, F_GETLK, &reserved) == 0 && reserved.l_type == F_UNLCK;
}

}  // namespace

std::string leftJournalError(const std::string& path) {
  return "a writer stopped part-way and left its rollback journal " + path +
         "-journal; a command that writes to the store rolls it back";
}

SqliteReadGuard::SqliteReadGuard(const std::string& path, int timeoutMs)
    : m_Path(path), m_TimeoutMs(timeoutMs) {
  m_Descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_Descriptor < 0) {
    throw StoreError("cannot open the SQLite store " + path + ": " + std::strerror(errno));
  }
  try {
    lock();
    if (leftJournal(path, m_Descriptor)) throw StoreError("SQLite: " + leftJournalError(path));
  } catch (...) {
    ::close(m_Descriptor);
    throw;
  }
  m_LogExisted = ::stat((path + "-wal").c_str(), &m_Log) == 0;
  if (::fstat(m_Descriptor, &m_Locked) != 0) m_Locked = {};
}

void SqliteReadGuard::lock() {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kSharedFirst;
  lock.l_len = kSharedSize;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_TimeoutMs);
  while (::fcntl(m_Descriptor, F_SETLK, &lock) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if ((error != EAGAIN && error != EACCES) || std::chrono::steady_clock::now() > deadline) {
      throw StoreError("cannot lock the SQLite store " + m_Path +
                       " to read it: " + std::strerror(error));
    }
    // A writer holds it exclusively only while it closes: wait as a busy statement does.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

SqliteReadGuard::~SqliteReadGuard() { ::close(m_Descriptor); }

bool SqliteReadGuard::changedSinceLocked() const {
  struct stat now;
  const bool log = ::stat((m_Path + "-wal").c_str(), &now) == 0;
  // With a log, SQLite's own locks keep the reader's snapshot, as long as it is that log.
  if (m_LogExisted) return !log || now.st_dev != m_Log.st_dev || now.st_ino != m_Log.st_ino;
  return log || ::stat(m_Path.c_str(), &now) != 0 || !sameFile(now, m_Locked);
}

}  // namespace store_detail
}  // namespace Orvane
