#include "PostgresSchemaLock.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Database.h"
#include "PostgresPipeline.h"

namespace Orvane {
namespace store_detail {
namespace {

// Any constant shared by every process of this store: the key of the schema lock.
const std::int64_t kSchemaLockKey = 7226348390161005;

// How long a wait for the schema lock lasts before the operator is told of it: long enough that
// processes opening a store at once (a dozen setting up a new one, one after the other) say
// nothing.
const std::chrono::milliseconds kNoticeAfter{3000};

// The longest wait for the schema lock where the session sets no lock_timeout of its own. A
// migration waits for every snapshot being read, and every session that asks after it waits
// behind it, readers too: a reader whose output nobody reads (a paused pager) would otherwise
// hold them all without end.
const long long kDefaultBoundMs = 60000;

// `function` of the advisory lock functions (pg_advisory_lock, ...) on the schema lock's key.
std::string lockCall(const char* function, bool exclusive) {
  return std::string("SELECT ") + function + (exclusive ? "" : "_shared") + "(" +
         std::to_string(kSchemaLockKey) + ")";
}

// Runs `sql` on the idle `connection` and returns its rows. Throws StoreError.
std::vector<SqlRow> rowsFrom(PGconn* connection, const std::string& sql,
                             const std::vector<SqlParam>& params = {}) {
  const ParamTexts texts(params);
  ResultPtr result(PQexecParams(connection, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                texts.values.data(), nullptr, nullptr, 0));
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    throw StoreError("PostgreSQL: " + firstLine(result ? PQresultErrorMessage(result.get())
                                                       : PQerrorMessage(connection)));
  }
  return rowsOf(result.get());
}

std::string firstValue(const std::vector<SqlRow>& rows) {
  return rows.empty() || rows.front().empty() ? "" : rows.front().front().value_or("");
}

// The other sessions that hold the schema lock or wait for it, as `connection` sees them in
// pg_locks: "server process 4242 ("mteval status", connected at 2026-12-21T09:00:00Z) holds it
// to read", ...; or why they are unknown. The server's process ids are what pg_stat_activity
// and pg_terminate_backend know them by.
std::string othersAtTheLock(PGconn* connection, int self) {
  std::vector<SqlRow> rows;
  try {
    rows = rowsFrom(
        connection,
        "SELECT l.pid, COALESCE(a.application_name, ''), l.granted, l.mode = 'ExclusiveLock',"
        " to_char(a.backend_start AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"
        " FROM pg_locks l LEFT JOIN pg_stat_activity a ON a.pid = l.pid"
        " WHERE l.locktype = 'advisory' AND l.objsubid = 1"
        " AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())"
        " AND l.classid = CAST($1 AS OID) AND l.objid = CAST($2 AS OID) AND l.pid <> $3"
        " ORDER BY NOT l.granted, l.pid",
        {std::to_string(kSchemaLockKey >> 32), std::to_string(kSchemaLockKey & 0xffffffff),
         std::int64_t{self}});
  } catch (const StoreError& failure) {
    return std::string("which sessions hold it is unknown: ") + failure.what();
  }
  std::string others;
  for (const SqlRow& row : rows) {
    const std::string application = row.at(1).value_or("");
    const std::string since = row.at(4) ? "connected at " + *row.at(4) : "";
    others += (others.empty() ? "server process " : ", server process ") + row.at(0).value_or("?") +
              " (" + (application.empty() ? since : "\"" + application + "\", " + since) + ")" +
              (row.at(2) == std::optional<std::string>("t") ? " holds it" : " waits for it") +
              (row.at(3) == std::optional<std::string>("t") ? " to change the schema" : " to read");
  }
  return others.empty() ? "no other session holds it now" : others;
}

// othersAtTheLock through a session of its own (the waiting one is busy), or why not.
std::string othersSeenFrom(const SchemaWait& wait, int self) {
  const ConnectionPtr second = wait.connectAgain();
  if (!second || PQstatus(second.get()) != CONNECTION_OK) {
    return "which sessions hold it is unknown: " +
           firstLine(second ? PQerrorMessage(second.get()) : "out of memory");
  }
  return othersAtTheLock(second.get(), self);
}

std::string durationText(long long milliseconds) {
  return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                  : std::to_string(milliseconds) + " ms";
}

// Sends `sql` and returns its answer (null where the connection was lost); calls `tell` once
// when the answer has not come within kNoticeAfter.
ResultPtr answerOf(PGconn* connection, const std::string& sql, const std::function<void()>& tell) {
  if (PQsendQuery(connection, sql.c_str()) != 1) {
    throw StoreError("PostgreSQL: " + firstLine(PQerrorMessage(connection)));
  }
  const auto noticeAt = std::chrono::steady_clock::now() + kNoticeAfter;
  bool told = false;
  while (PQconsumeInput(connection) == 1 && PQisBusy(connection) == 1) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          noticeAt - std::chrono::steady_clock::now())
                          .count();
    if (!told && left <= 0) {
      told = true;
      tell();
    }
    pollfd ready{PQsocket(connection), POLLIN, 0};
    if (::poll(&ready, 1, told ? -1 : static_cast<int>(left) + 1) < 0 && errno != EINTR) break;
  }
  ResultPtr answer(PQgetResult(connection));
  while (ResultPtr rest{PQgetResult(connection)}) {
  }
  return answer;
}

}  // namespace

ConnectionPtr connectPostgres(const std::string& uri, const std::string& client) {
  // The URI is expanded in place of "dbname"; the application name after it is used only where
  // neither the URI nor PGAPPNAME names one.
  const char* const keywords[] = {"dbname", client.empty() ? nullptr : "fallback_application_name",
                                  nullptr};
  const char* const values[] = {uri.c_str(), client.c_str(), nullptr};
  return ConnectionPtr(PQconnectdbParams(keywords, values, 1));
}

PostgresSchemaLock::PostgresSchemaLock(PGconn* connection, bool exclusive,
                                       const std::string& purpose, const SchemaWait& wait)
    : m_Connection(connection), m_Exclusive(exclusive) {
  if (firstValue(rowsFrom(connection, lockCall("pg_try_advisory_lock", exclusive))) == "t") return;
  // The session's own bound, where the URI, PGOPTIONS or the role sets one (in milliseconds).
  const std::string own = firstValue(
      rowsFrom(connection, "SELECT setting FROM pg_settings WHERE name = 'lock_timeout'"));
  const bool setsNone = own == "0" || own.empty();
  const long long bound = setsNone ? kDefaultBoundMs : std::stoll(own);
  if (setsNone) rowsFrom(connection, "SET lock_timeout = " + std::to_string(kDefaultBoundMs));
  const std::string waiting = "waiting for the schema lock " + purpose;
  const int self = PQbackendPID(connection);
  const ResultPtr answer = answerOf(connection, lockCall("pg_advisory_lock", exclusive), [&] {
    if (!wait.notice) return;
    wait.notice(wait.store + ": " + waiting + " (" + othersSeenFrom(wait, self) +
                "); giving up after " + durationText(bound));
  });
  const ExecStatusType status = answer ? PQresultStatus(answer.get()) : PGRES_FATAL_ERROR;
  const char* const sqlstate =
      answer ? PQresultErrorField(answer.get(), PG_DIAG_SQLSTATE) : nullptr;
  const std::string failure =
      firstLine(answer ? PQresultErrorMessage(answer.get()) : PQerrorMessage(connection));
  if (setsNone && PQstatus(connection) == CONNECTION_OK)
    rowsFrom(connection, "SET lock_timeout = 0");
  if (status == PGRES_TUPLES_OK) return;
  // lock_not_available: the wait reached its bound, and the session holds nothing.
  if (sqlstate != nullptr && std::strcmp(sqlstate, "55P03") == 0) {
    throw StoreBusy("gave up after " + durationText(bound) + " " + waiting + " (" +
                    othersAtTheLock(connection, self) +
                    "); nothing was changed: run the command again when the lock is free");
  }
  throw StoreError("PostgreSQL: " + failure);
}

PostgresSchemaLock::~PostgresSchemaLock() {
  // A connection that is lost has released it.
  ResultPtr ignored(PQexec(m_Connection, lockCall("pg_advisory_unlock", m_Exclusive).c_str()));
}

}  // namespace store_detail
}  // namespace Orvane
