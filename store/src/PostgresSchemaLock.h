#ifndef ORVANE_STORE_SRC_POSTGRESSCHEMALOCK_H_
#define ORVANE_STORE_SRC_POSTGRESSCHEMALOCK_H_

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <string>

#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {

struct ConnectionFinisher {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
using ConnectionPtr = std::unique_ptr<PGconn, ConnectionFinisher>;

// Connects to the database that the libpq URI `uri` names; the session shows `client` as its
// application name unless the URI or PGAPPNAME names one. Null only when out of memory;
// PQstatus tells whether it connected.
ConnectionPtr connectPostgres(const std::string& uri, const std::string& client);

// What a session needs to tell an operator of a long wait for the schema lock.
struct SchemaWait {
  std::string store;                               // the store's name, as errors give it
  std::function<ConnectionPtr()> connectAgain;     // a second session, to see who holds it
  std::function<void(const std::string&)> notice;  // hears of a long wait; may be empty
};

// The schema lock of a PostgreSQL store, a session advisory lock held by `connection` from the
// constructor to the destructor: exclusive while the schema is set up or migrated, shared while
// a snapshot reads. A session that asks for it waits behind those that hold it and those that
// asked first. A wait of three seconds is told to `wait.notice` once, with the processes that hold
// the lock or wait for it first; at the session's lock_timeout, or at 60 s where it sets none,
// the wait ends and the constructor throws StoreBusy, holding nothing. `purpose` says what the
// lock is for ("to read it"). REQUIRES: `connection` is idle, outside any transaction.
class PostgresSchemaLock {
 public:
  PostgresSchemaLock(PGconn* connection, bool exclusive, const std::string& purpose,
                     const SchemaWait& wait);
  ~PostgresSchemaLock();
  PostgresSchemaLock(const PostgresSchemaLock&) = delete;
  PostgresSchemaLock& operator=(const PostgresSchemaLock&) = delete;

 private:
  PGconn* m_Connection;
  bool m_Exclusive;
};

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_POSTGRESSCHEMALOCK_H_
