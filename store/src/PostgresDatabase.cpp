#include <libpq-fe.h>

#include <cassert>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "Database.h"
#include "PostgresPipeline.h"
#include "PostgresSchemaLock.h"
#include "Retry.h"
#include "StoredText.h"
#include "UriSecrets.h"
#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {
namespace {

// `name` as an SQL identifier: in double quotes, each double quote doubled.
std::string quotedName(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string(2, c) : std::string(1, c);
  return quoted + "\"";
}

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
  PostgresDatabase(const std::string& uri, Access access, const FeedbackStore::Client& client)
      : m_Uri(uri),
        m_Client(client),
        m_Connection(connectPostgres(uri, client.name)),
        m_Pipeline(
            m_Connection.get(), [this](const PGresult* result) { check(result); }, "p") {
    if (!m_Connection) throw StoreError("PostgreSQL: out of memory");
    if (PQstatus(m_Connection.get()) != CONNECTION_OK) {
      throw StoreError("cannot connect to the PostgreSQL store: " +
                       withoutSecrets(firstLine(PQerrorMessage(m_Connection.get())), uri));
    }
    // The notices of CREATE ... IF NOT EXISTS are no business of our standard error.
    PQsetNoticeProcessor(
        m_Connection.get(), [](void*, const char*) {}, nullptr);
    // The store's statements each touch a few rows by an index; compiling one (100-200 ms)
    // never pays, and the planner's figures of a table that grew in one run overrate them
    // enough to start it.
    if (PQserverVersion(m_Connection.get()) >= 110000) command("SET jit = off");
    // A reader changes nothing, whatever it runs.
    if (access == Access::kRead) command("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    // A writer whose transactions are read-only (a standby, or default_transaction_read_only
    // set for the role or the database) is refused now, not at its first write, part-way.
    if (access != Access::kRead && readOnlySessions()) {
      throw StoreError(name() +
                       ": PostgreSQL: its transactions are read-only (a standby, or "
                       "default_transaction_read_only): it cannot be written");
    }
  }

  void transact(const std::function<void()>& work) override {
    // The statements of a transaction, BEGIN and COMMIT too, go through the pipeline: the
    // transaction waits for the server only where it reads.
    runWithRetry([&] {
      m_Pipeline.start();
      m_Mode = Mode::kTransaction;
      bool committing = false;
      const auto rollBack = [&] {
        m_Mode = Mode::kIdle;
        m_Pipeline.abandon();
        ResultPtr ignored(PQexec(m_Connection.get(), "ROLLBACK"));
      };
      try {
        m_Pipeline.command("BEGIN ISOLATION LEVEL READ COMMITTED");
        work();
        m_Pipeline.command("COMMIT");
        committing = true;
        m_Pipeline.finish();
        m_Mode = Mode::kIdle;
      } catch (const ConnectionLost& lost) {
        rollBack();
        // The session ended with the COMMIT sent: the server may have committed (even when it
        // answered, an answer that the end of the session replaced).
        if (committing) throw CommitUnknown(lost.what());
        throw;
      } catch (...) {
        rollBack();
        throw;
      }
    });
  }

  void snapshot(const std::function<void()>& work) override {
    // A snapshot waits for a schema set-up or migration running and holds the next one off
    // until it ends: reading the tables that a migration alters, in another order than it
    // alters them, would deadlock with it. The session's lock, taken before the transaction,
    // so that the snapshot does not predate the wait.
    const PostgresSchemaLock shared(m_Connection.get(), false, "to read it", schemaWait());
    // REPEATABLE READ reads one snapshot; a read-only transaction there never fails to
    // serialise. Outside the pipeline, so that a listing streams row by row.
    runWithRetry([&] { command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); });
    m_Mode = Mode::kSnapshot;
    try {
      work();
      m_Mode = Mode::kIdle;
      command("COMMIT");
    } catch (...) {
      m_Mode = Mode::kIdle;
      ResultPtr ignored(PQexec(m_Connection.get(), "ROLLBACK"));
      throw;
    }
  }

  std::vector<std::vector<SqlRow>> queryEach(const std::vector<SqlStatement>& reads) override {
    assert(m_Mode != Mode::kIdle);
    if (m_Mode == Mode::kTransaction) return m_Pipeline.fetchEach(reads);
    std::vector<std::vector<SqlRow>> rows;
    for (const SqlStatement& read : reads) rows.push_back(query(read.sql, read.params));
    return rows;
  }

  std::string jsonObjectOf(const std::string& name, const std::string& value) const override {
    return "json_object_agg(" + name + ", " + value + ")";
  }

  void run(const std::string& sql, const std::vector<SqlParam>& params) override {
    assert(m_Mode != Mode::kIdle);
    if (m_Mode == Mode::kTransaction) {
      m_Pipeline.send(sql, params);
    } else {
      query(sql, params);
    }
  }

  std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlParam>& params) override {
    assert(m_Mode != Mode::kIdle);
    if (m_Mode == Mode::kTransaction) return m_Pipeline.fetch(sql, params);
    const ParamTexts texts(params);
    ResultPtr result(PQexecPrepared(m_Connection.get(), prepared(sql).c_str(),
                                    static_cast<int>(params.size()), texts.values.data(), nullptr,
                                    nullptr, 0));
    check(result.get());
    return rowsOf(result.get());
  }

  void each(const std::string& sql, const std::vector<SqlParam>& params,
            const std::function<bool(const SqlRow&)>& visit) override {
    assert(m_Mode != Mode::kIdle);
    if (m_Mode == Mode::kTransaction) {
      for (const SqlRow& row : m_Pipeline.fetch(sql, params)) {
        if (!visit(row)) return;
      }
      return;
    }
    const ParamTexts texts(params);
    const std::string& name = prepared(sql);
    // Single-row mode hands each row over as it arrives instead of the whole result at once.
    if (PQsendQueryPrepared(m_Connection.get(), name.c_str(), static_cast<int>(params.size()),
                            texts.values.data(), nullptr, nullptr, 0) != 1 ||
        PQsetSingleRowMode(m_Connection.get()) != 1) {
      const std::string message = firstLine(PQerrorMessage(m_Connection.get()));
      drain(false);
      throw StoreError("PostgreSQL: " + message);
    }
    try {
      for (;;) {
        ResultPtr result(PQgetResult(m_Connection.get()));
        if (!result) break;
        if (PQresultStatus(result.get()) == PGRES_SINGLE_TUPLE) {
          if (visit(rowsOf(result.get()).front())) continue;
          // Cancelling would abort the transaction: the rest is read and dropped.
          drain(false);
          return;
        }
        check(result.get());
      }
    } catch (...) {
      // The connection takes no other statement until the rest of the result is read; the
      // transaction ends with this exception, so the statement may as well be cancelled.
      drain(true);
      throw;
    }
  }

  std::string oneOf(std::size_t param) const override {
    return " = ANY(CAST($" + std::to_string(param) + " AS TEXT[]))";
  }

  std::string rowsWithOneOf(const std::string& table, const std::string& alias,
                            const std::string& column, std::size_t param,
                            const std::string& condition) const override {
    // A lateral subquery that is not merged into the statement (OFFSET 0) searches the index
    // once a key. Planned for the whole list, a table that grew since its last statistics (a
    // new store has none) and the cost of random reads make the planner scan the whole table
    // instead, once it holds a few thousand rows: a batch's reads would grow with the store.
    const std::string keys = alias + "_keys";
    return "unnest(CAST($" + std::to_string(param) + " AS TEXT[])) AS " + keys +
           "(v) CROSS JOIN LATERAL (SELECT * FROM " + table + " WHERE " +
           (condition.empty() ? "" : condition + " AND ") + column + " = " + keys +
           ".v OFFSET 0) AS " + alias;
  }

  SqlParam listOf(const std::vector<std::string>& values) const override {
    // An array literal: each element quoted, its quotes and backslashes escaped.
    std::string literal = "{";
    for (const std::string& value : values) {
      literal += literal.size() == 1 ? "\"" : ",\"";
      for (char c : value) {
        if (c == '"' || c == '\\') literal += '\\';
        literal += c;
      }
      literal += '"';
    }
    return literal + "}";
  }

  SqlStatement newKeys(const std::string& table, std::size_t count) const override {
    // Taken from the identity's own sequence, so that rows inserted without a key follow.
    // The sequence looked up once, not once a row.
    return {"SELECT nextval((SELECT CAST(pg_get_serial_sequence('" + table +
                "', 'id') AS REGCLASS))) FROM generate_series(1, $1)",
            {static_cast<std::int64_t>(count)}};
  }

  std::string keyOverride() const override { return " OVERRIDING SYSTEM VALUE"; }

  std::vector<SqlStatement> lockKeys(const std::vector<std::string>& keys,
                                     const std::vector<bool>& exclusive) override {
    assert(m_Mode == Mode::kTransaction);
    // Row locks on a row per hash of a key (two keys that share a hash only wait for each
    // other): the server keeps them in the rows, not in its lock table, whose room of about
    // max_locks_per_transaction entries a connection a batch of 512 events (1,000 keys and
    // more) would overflow. A row missing is made first, in the order given; making one that a
    // concurrent transaction makes waits for that one's end, so the row is there, committed or
    // ours, when the locking statement begins.
    const std::vector<SqlRow> made = m_Pipeline.fetch(
        "WITH made AS (INSERT INTO feedback_key_locks (key_hash)"
        " SELECT hashtextextended(k, 0) FROM unnest(CAST($1 AS TEXT[])) WITH ORDINALITY AS u(k, n)"
        " ORDER BY n ON CONFLICT DO NOTHING RETURNING key_hash)"
        " SELECT u.n FROM unnest(CAST($1 AS TEXT[])) WITH ORDINALITY AS u(k, n)"
        " JOIN made ON made.key_hash = hashtextextended(u.k, 0)",
        {listOf(keys)});
    // A row this transaction made is held as if exclusive until it ends, without a lock: no
    // other transaction sees it before, and each makes a key's row before it locks it, which
    // waits for this one's end at the row's unique key. Only the rows that were there are
    // locked, in the same order.
    std::vector<bool> ours(keys.size(), false);
    for (const SqlRow& row : made)
      ours.at(static_cast<std::size_t>(integerStored(row.at(0)) - 1)) = true;
    std::vector<std::string> theirs;
    std::string modes = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (ours[i]) continue;
      modes += (theirs.empty() ? "" : ",") + std::string(exclusive[i] ? "t" : "f");
      theirs.push_back(keys[i]);
    }
    if (theirs.empty()) return {};
    // The lateral subqueries run one key after the other, in the order of the array.
    return {
        {"SELECT count(x.l) + count(s.l) FROM unnest(CAST($1 AS TEXT[]), CAST($2 AS BOOLEAN[]))"
         " WITH ORDINALITY AS u(k, e, n)"
         " LEFT JOIN LATERAL (SELECT 1 AS l FROM feedback_key_locks"
         " WHERE key_hash = hashtextextended(u.k, 0) AND u.e FOR UPDATE) AS x ON TRUE"
         " LEFT JOIN LATERAL (SELECT 1 AS l FROM feedback_key_locks"
         " WHERE key_hash = hashtextextended(u.k, 0) AND NOT u.e FOR SHARE) AS s ON TRUE",
         {listOf(theirs), modes + "}"}}};
  }

  void makeKeyLocks() override {
    // Looked for first: CREATE ... IF NOT EXISTS needs the right to create in the schema even
    // where the table is there, and a role that only writes rows may lack it.
    if (hasKeyLocks()) return;
    // Unlogged: its rows only carry locks, which a crash ends anyway, and writing them to the
    // log would cost every new key a log record.
    query("CREATE UNLOGGED TABLE feedback_key_locks (key_hash BIGINT PRIMARY KEY)", {});
  }

  // The weakest lock that keeps every change of the row out (an UPDATE that leaves its unique
  // keys alone takes it too).
  std::string lockRows() const override { return " FOR NO KEY UPDATE"; }

  std::string byteOrder() const override { return " COLLATE \"C\""; }

  std::string generatedKeyColumn() const override {
    return "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
  }

  bool tableExists(const std::string& name) override {
    return !query("SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND tablename = $1",
                  {name})
                .empty();
  }

  void dropForeignKeys(const std::string& table, const std::string&) override {
    for (const SqlRow& key : query("SELECT conname FROM pg_constraint"
                                   " WHERE conrelid = CAST($1 AS REGCLASS) AND contype = 'f'"
                                   " ORDER BY conname",
                                   {table})) {
      query("ALTER TABLE " + table + " DROP CONSTRAINT " + quotedName(key.at(0).value_or("")), {});
    }
  }

  bool hasKeyLocks() override { return tableExists("feedback_key_locks"); }

  void withSchemaLock(const std::string& purpose, const std::function<void()>& work) override {
    // The session's lock, held across the transaction of `work` and any run of it again.
    const PostgresSchemaLock exclusive(m_Connection.get(), true, purpose, schemaWait());
    work();
  }

  std::string name() const override {
    // libpq keeps what it connected to after the connection is lost.
    PGconn* connection = m_Connection.get();
    return "the PostgreSQL store \"" + std::string(PQdb(connection)) + "\" on " +
           PQhost(connection) + " port " + PQport(connection);
  }

 private:
  enum class Mode { kIdle, kTransaction, kSnapshot };

  // Prepares each statement of a snapshot once per connection (the pipeline prepares those of
  // transactions); prepared statements outlive transactions.
  const std::string& prepared(const std::string& sql) {
    auto found = m_Statements.find(sql);
    if (found != m_Statements.end()) return found->second;
    const std::string name = "s" + std::to_string(m_Statements.size() + 1);
    ResultPtr result(PQprepare(m_Connection.get(), name.c_str(), sql.c_str(), 0, nullptr));
    check(result.get());
    return m_Statements.emplace(sql, name).first->second;
  }

  // Reads what is left of the results of the statement running, cancelling it first if `cancel`.
  void drain(bool cancel) {
    if (PGcancel* request = cancel ? PQgetCancel(m_Connection.get()) : nullptr) {
      char reason[256];
      PQcancel(request, reason, sizeof reason);
      PQfreeCancel(request);
    }
    while (ResultPtr result{PQgetResult(m_Connection.get())}) {
    }
  }

  bool readOnlySessions() {
    ResultPtr result(PQexec(m_Connection.get(), "SHOW transaction_read_only"));
    check(result.get());
    return PQntuples(result.get()) == 1 && std::strcmp(PQgetvalue(result.get(), 0, 0), "on") == 0;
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
    // FATAL and PANIC end the session, wherever the statement that met them had got to.
    const char* severity = result ? PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED) : "";
    if (!result || PQstatus(m_Connection.get()) == CONNECTION_BAD ||
        (severity &&
         (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))) {
      throw ConnectionLost(message);
    }
    throw StoreError(message);
  }

  SchemaWait schemaWait() const {
    return {name(), [this] { return connectPostgres(m_Uri, m_Client.name); }, m_Client.notice};
  }

  // Kept for a second session that looks at who holds the schema lock; never shown.
  const std::string m_Uri;
  const FeedbackStore::Client m_Client;
  ConnectionPtr m_Connection;
  PostgresPipeline m_Pipeline;
  Mode m_Mode = Mode::kIdle;
  std::unordered_map<std::string, std::string> m_Statements;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& uri, Access access,
                                       const FeedbackStore::Client& client) {
  return std::make_unique<PostgresDatabase>(uri, access, client);
}

}  // namespace store_detail
}  // namespace Orvane
