#ifndef ORVANE_STORE_FEEDBACKSTORE_H_
#define ORVANE_STORE_FEEDBACKSTORE_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "store/EventSource.h"
#include "store/Reply.h"
#include "store/SentMessage.h"
#include "store/StoreReader.h"

namespace Orvane {

// What the store is told, in arrival order: a message was sent, or a reply arrived.
using StoreEvent = std::variant<SentMessage, Reply>;

// A pending reply that an event resolved: it now matches `original`.
struct ResolvedReply {
  std::optional<EventSource> source;  // where the reply came from
  std::string file;
  std::string original;
};

// What applying one event did.
struct EventResult {
  Outcome outcome = Outcome::kPending;
  // The mqid of the original registered or matched; for a duplicate, of the original it
  // registered or matched before; unset otherwise.
  std::optional<std::string> original;
  std::map<std::string, std::string> fields;  // the fields this event wrote
  std::vector<Conflict> conflicts;            // the values this event brought and was refused
  std::vector<ResolvedReply> resolved;        // pending replies that this event let match
};

// Everything the store holds, in an order that depends only on the contents: originals by
// mqid, then the pending replies and the ambiguous ones, each by file (byte order).
struct StoreStatus {
  std::vector<OriginalStatus> originals;
  std::vector<UnresolvedReply> unresolved;
};

// The store cannot be opened or used; what() names the store and its side of the failure.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The connection to the database was lost while it committed a transaction: the client cannot
// learn whether the commit happened, so the transaction's events may be in the store or not.
class CommitUnknown : public StoreError {
 public:
  using StoreError::StoreError;
};

// Another session held the store's schema lock (PostgreSQL) past the bound of the wait for it:
// nothing was done, and the same command run once the lock is free may succeed.
class StoreBusy : public StoreError {
 public:
  using StoreError::StoreError;
};

// The feedback store: the messages sent and the replies that arrived, with the aggregation code
// of every reply applied to the original it finds. Events applied in any order reach the same
// final state as far as their matches do not depend on the order (a pending reply is retried
// whenever an original is registered or changes). One object serves one thread; several
// objects, in as many processes, may share one store.
class FeedbackStore {
 public:
  enum class Opening {
    kCreateIfAbsent,  // read and write; an SQLite file is created, a new database set up
    kExisting,        // read and write a store that exists
    kReadOnly,        // read only: nothing of the file or database is ever changed
  };

  // Who opens the store, for the operator of a shared one. `name` is what its sessions show
  // other sessions (PostgreSQL's application_name, where neither the URI nor PGAPPNAME sets
  // one); `notice`, where set, hears once of each wait that lasts (for the schema lock that
  // another session holds), in a line that names the store and the sessions waited for.
  struct Client {
    std::string name;
    std::function<void(const std::string&)> notice;
  };

  // Opens the store at `location`: a "postgresql://" (or "postgres://") URI names a PostgreSQL
  // database, anything else the path of an SQLite file. Creates the schema in a new store when
  // `opening` is kCreateIfAbsent, and migrates a store of an older schema version in place (one
  // transaction) unless `opening` is kReadOnly. Waits for, and retries after, other processes
  // opening the same store. Throws StoreError when the store cannot be opened, is absent (unless
  // created), is no store, has a schema of a newer version, or of an older one while `opening`
  // is kReadOnly; StoreBusy when the wait for another session's schema lock (to set up or
  // migrate the schema, or to read: see read()) passed its bound, having changed nothing.
  static std::unique_ptr<FeedbackStore> open(const std::string& location,
                                             Opening opening = Opening::kCreateIfAbsent,
                                             const Client& client = {});
  ~FeedbackStore();
  FeedbackStore(const FeedbackStore&) = delete;
  FeedbackStore& operator=(const FeedbackStore&) = delete;

  // Applies `events` in order as one atomic transaction and returns one result per event. A
  // transaction that conflicts with a concurrent one is run again from nothing, so the store
  // ends as if the processes sharing it had applied their batches one after another. Throws
  // CommitUnknown when all of `events` or none was applied, and which cannot be known; else
  // StoreError, and then nothing of `events` was applied; an event that checkEvent refuses
  // throws so. REQUIRES: the store was not opened read-only.
  std::vector<EventResult> apply(const std::vector<StoreEvent>& events);

  // Runs `work` on one consistent snapshot of the store, which later writes do not change. On
  // PostgreSQL a snapshot waits for a schema set-up or migration that runs or waits first, and
  // holds the next one off until it ends. Throws StoreError (StoreBusy where that wait passed
  // its bound); an exception from `work` passes through.
  void read(const std::function<void(StoreReader&)>& work);

  // Returns what the store holds, all in memory: for tests and small stores; read() streams.
  StoreStatus status();

  // Returns the history of the original `mqid`, oldest first, or nothing when the store holds
  // no such original. Throws StoreError.
  std::optional<std::vector<HistoryEntry>> history(const std::string& mqid);

  struct Impl;
  // The store on a database opened elsewhere. REQUIRES: `impl` holds an open database.
  explicit FeedbackStore(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> m_Impl;
};

}  // namespace Orvane

#endif  // ORVANE_STORE_FEEDBACKSTORE_H_
