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
const off_t kSharedFirst = 0x40000000 + 2;
const off_t kSharedSize = 510;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

SqliteReadGuard::SqliteReadGuard(const std::string& path, int timeoutMs)
    : m_Path(path), m_TimeoutMs(timeoutMs) {
  m_Descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_Descriptor < 0) {
    throw StoreError("cannot open the SQLite store " + path + ": " + std::strerror(errno));
  }
  try {
    lock();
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
