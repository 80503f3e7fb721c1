#ifndef ORVANE_STORE_SRC_SQLITEREADGUARD_H_
#define ORVANE_STORE_SRC_SQLITEREADGUARD_H_

#include <sys/stat.h>

#include <string>

namespace Orvane {
namespace store_detail {

// A shared lock on an SQLite file, taken as SQLite takes a reader's (the bytes of its SHARED
// lock), held until destroyed: no writer gets the exclusive lock meanwhile, which a writer's
// connection needs, when it closes last, to checkpoint the write-ahead log into the file and
// remove the log. So a log that comes while the guard is held stays, and tells that a writer
// opened the store. Closing any descriptor of the file drops every lock of this process on it
// (POSIX locks belong to the process): the guard must outlive its connection, and a reader takes
// the lock again at each snapshot, since another connection of the process may have closed.
class SqliteReadGuard {
 public:
  // Locks the file at `path`, waiting up to `timeoutMs` for a writer that holds it exclusively
  // (one closing). Throws StoreError, also where a writer that stopped part-way left a rollback
  // journal that no one is writing: the file alone is then not the store.
  SqliteReadGuard(const std::string& path, int timeoutMs);
  ~SqliteReadGuard();
  SqliteReadGuard(const SqliteReadGuard&) = delete;
  SqliteReadGuard& operator=(const SqliteReadGuard&) = delete;

  // Takes the lock again: another connection of this process to the file that closed dropped
  // it. Throws StoreError.
  void lock();

  // True iff the write-ahead log (the -wal file) was there once the lock was held.
  bool logExisted() const { return m_LogExisted; }
  // True iff there was no log when the lock was first taken and one came since, or the file
  // is not as it was then (the file alone is no longer the store as it stood); or there was a
  // log and it is gone or another (SQLite's view of it may be stale).
  bool changedSinceLocked() const;

 private:
  const std::string m_Path;
  const int m_TimeoutMs;
  int m_Descriptor = -1;
  bool m_LogExisted = false;
  struct stat m_Locked {};
  struct stat m_Log {};
};

// The error of a reader that finds the rollback journal that a writer stopped part-way left
// beside the SQLite store at `path`: only a connection that may write can roll it back.
std::string leftJournalError(const std::string& path);

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_SQLITEREADGUARD_H_
