#include <libpq-fe.h>

#include <cassert>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "Database.h"
#include "Retry.h"
#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {
namespace {

// Any constant shared by every process of this store: the key of the schema set-up's lock.
const char* const kSchemaLockKey = "7226348390161005";

struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultClearer>;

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

std::string firstLine(const char* message) {
  std::string text = message == nullptr ? "" : message;
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

class PostgresDatabase : public Database {
 public:
  explicit PostgresDatabase(const std::string& uri) : m_Connection(PQconnectdb(uri.c_str())) {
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
    runWithRetry([&] {
      command("BEGIN ISOLATION LEVEL SERIALIZABLE");
      try {
        work();
        command("COMMIT");
      } catch (...) {
        ResultPtr ignored(PQexec(m_Connection.get(), "ROLLBACK"));
        throw;
      }
    });
  }

  std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlParam>& params) override {
    assert(PQtransactionStatus(m_Connection.get()) != PQTRANS_IDLE);  // inside transact
    const std::string& name = prepared(sql);
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (const auto* text = std::get_if<std::string>(&params[i])) {
        values[i] = text->c_str();
      } else if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
        texts[i] = std::to_string(*number);
        values[i] = texts[i].c_str();
      }
    }
    // Text values with their lengths, so that a value may hold any byte but NUL, which a
    // PostgreSQL text cannot hold at all.
    ResultPtr result(PQexecPrepared(m_Connection.get(), name.c_str(),
                                    static_cast<int>(params.size()), values.data(), nullptr,
                                    nullptr, 0));
    check(result.get());
    std::vector<SqlRow> rows;
    const int count = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
      SqlRow row(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(result.get(), r, c)) continue;
        row[static_cast<std::size_t>(c)] =
            std::string(PQgetvalue(result.get(), r, c),
                        static_cast<std::size_t>(PQgetlength(result.get(), r, c)));
      }
      rows.push_back(std::move(row));
    }
    return rows;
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
  // Prepares each statement once per connection; prepared statements outlive transactions.
  const std::string& prepared(const std::string& sql) {
    auto found = m_Statements.find(sql);
    if (found != m_Statements.end()) return found->second;
    const std::string name = "s" + std::to_string(m_Statements.size() + 1);
    ResultPtr result(PQprepare(m_Connection.get(), name.c_str(), sql.c_str(), 0, nullptr));
    check(result.get());
    return m_Statements.emplace(sql, name).first->second;
  }

  void command(const char* sql) {
    ResultPtr result(PQexec(m_Connection.get(), sql));
    check(result.get());
  }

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
  std::unordered_map<std::string, std::string> m_Statements;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& uri) {
  return std::make_unique<PostgresDatabase>(uri);
}

}  // namespace store_detail
}  // namespace Orvane
