#include <libpq-fe.h>

#include <cassert>
#include <cstring>
#include <memory>
#include <string>

#include "Database.h"
#include "PostgresPipeline.h"
#include "Retry.h"
#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {
namespace {

// Any constant shared by every process of this store: the key of the schema set-up's lock.
const char* const kSchemaLockKey = "7226348390161005";

struct ConnectionFinisher {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};

// The SQLSTATEs after which the same transaction may succeed when run again: serialisation
// failure, deadlock, a unique key that a concurrent transaction inserted first, and a table
// that a concurrent schema set-up created (its snapshot predates the wait for the schema lock).
bool isTransient(const char* sqlstate) {
  if (sqlstate == nullptr) return false;
  for (const char* transient : {"40001", "40P01", "23505", "42P07"}) {
    if (std::strcmp(sqlstate, transient) == 0) return true;
  }
  return false;
}

class PostgresDatabase : public Database {
 public:
  explicit PostgresDatabase(const std::string& uri)
      : m_Connection(PQconnectdb(uri.c_str())),
        m_Pipeline(
            m_Connection.get(), [this](const PGresult* result) { check(result); }, "p") {
    if (!m_Connection) throw StoreError("PostgreSQL: out of memory");
    if (PQstatus(m_Connection.get()) != CONNECTION_OK) {
      throw StoreError("cannot connect to the PostgreSQL store: " +
                       firstLine(PQerrorMessage(m_Connection.get())));
    }
    // The notices of CREATE ... IF NOT EXISTS are no business of our standard error.
    PQsetNoticeProcessor(
        m_Connection.get(), [](void*, const char*) {}, nullptr);
  }

  void transact(const std::function<void()>& work) override {
    // The statements of a transaction, BEGIN and COMMIT too, go through the pipeline: the
    // transaction waits for the server only where it reads.
    runWithRetry([&] {
      m_Pipeline.start();
      m_InTransaction = true;
      try {
        m_Pipeline.command("BEGIN ISOLATION LEVEL SERIALIZABLE");
        work();
        m_Pipeline.command("COMMIT");
        m_Pipeline.finish();
        m_InTransaction = false;
      } catch (...) {
        m_InTransaction = false;
        m_Pipeline.abandon();
        ResultPtr ignored(PQexec(m_Connection.get(), "ROLLBACK"));
        throw;
      }
    });
  }

  void run(const std::string& sql, const std::vector<SqlParam>& params) override {
    assert(m_InTransaction);
    m_Pipeline.send(sql, params);
  }

  std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlParam>& params) override {
    assert(m_InTransaction);
    return m_Pipeline.fetch(sql, params);
  }

  std::string generatedKeyColumn() const override {
    return "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
  }

  bool tableExists(const std::string& name) override {
    return !query("SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND tablename = $1",
                  {name})
                .empty();
  }

  void lockSchema() override {
    query(std::string("SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")", {});
  }

 private:
  void check(const PGresult* result) {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    const std::string message =
        "PostgreSQL: " +
        firstLine(result ? PQresultErrorMessage(result) : PQerrorMessage(m_Connection.get()));
    if (result && isTransient(PQresultErrorField(result, PG_DIAG_SQLSTATE))) {
      throw TransientConflict(message);
    }
    throw StoreError(message);
  }

  std::unique_ptr<PGconn, ConnectionFinisher> m_Connection;
  PostgresPipeline m_Pipeline;
  bool m_InTransaction = false;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& uri) {
  return std::make_unique<PostgresDatabase>(uri);
}

}  // namespace store_detail
}  // namespace Orvane
