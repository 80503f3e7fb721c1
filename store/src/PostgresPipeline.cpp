#include "PostgresPipeline.h"

#include <cassert>
#include <optional>
#include <utility>

#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {
namespace {

// Statements sent without a sync at most: the results they owe stay few, so neither side's
// buffers fill while the other waits.
const std::size_t kMaxUnsynced = 256;

}  // namespace

std::string firstLine(const char* message) {
  std::string text = message == nullptr ? "" : message;
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

std::vector<SqlRow> rowsOf(const PGresult* result) {
  const int count = PQntuples(result);
  const int columns = PQnfields(result);
  std::vector<SqlRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int r = 0; r < count; ++r) {
    SqlRow row(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(result, r, c)) continue;
      row[static_cast<std::size_t>(c)] = std::string(
          PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

PostgresPipeline::PostgresPipeline(PGconn* connection, std::function<void(const PGresult*)> check,
                                   std::string prefix)
    : m_Connection(connection), m_Check(std::move(check)), m_Prefix(std::move(prefix)) {}

void PostgresPipeline::start() {
  assert(m_Sent.empty());
  if (PQenterPipelineMode(m_Connection) != 1) failConnection();
}

void PostgresPipeline::command(const char* sql) {
  if (PQsendQueryParams(m_Connection, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) {
    failConnection();
  }
  m_Sent.push_back(Sent{Kind::kStatement, std::string()});
  ++m_Unsynced;
}

const std::string& PostgresPipeline::prepared(const std::string& sql) {
  const auto found = m_Statements.find(sql);
  if (found != m_Statements.end()) return found->second;
  const std::string name = m_Prefix + std::to_string(++m_Prepared);
  if (PQsendPrepare(m_Connection, name.c_str(), sql.c_str(), 0, nullptr) != 1) failConnection();
  // Kept as prepared from now on: a statement after it in the pipeline may use it. Should the
  // preparation fail or be skipped, it is forgotten again.
  m_Sent.push_back(Sent{Kind::kPrepare, sql});
  ++m_Unsynced;
  return m_Statements.emplace(sql, name).first->second;
}

void PostgresPipeline::send(const std::string& sql, const std::vector<SqlParam>& params) {
  makeRoom(1);
  sendStatement(sql, params, Kind::kStatement);
}

void PostgresPipeline::makeRoom(std::size_t statements) {
  // Each statement may bring its preparation.
  if (m_Unsynced + 2 * statements <= kMaxUnsynced) return;
  sync();
  readToSync();
}

void PostgresPipeline::sendStatement(const std::string& sql, const std::vector<SqlParam>& params,
                                     Kind kind) {
  const ParamTexts texts(params);
  // A read is planned for its parameters each time: a plan kept from when the store was small
  // would go on scanning whole tables (and compare each row with every key of a list) as they
  // grow. A write's plan does not depend on the tables' sizes, and is prepared once.
  const int sent =
      kind == Kind::kRows
          ? PQsendQueryParams(m_Connection, sql.c_str(), static_cast<int>(params.size()), nullptr,
                              texts.values.data(), nullptr, nullptr, 0)
          : PQsendQueryPrepared(m_Connection, prepared(sql).c_str(),
                                static_cast<int>(params.size()), texts.values.data(), nullptr,
                                nullptr, 0);
  if (sent != 1) failConnection();
  m_Sent.push_back(Sent{kind, std::string()});
  ++m_Unsynced;
}

std::vector<SqlRow> PostgresPipeline::fetch(const std::string& sql,
                                            const std::vector<SqlParam>& params) {
  return std::move(fetchEach({SqlStatement{sql, params}}).front());
}

std::vector<std::vector<SqlRow>> PostgresPipeline::fetchEach(
    const std::vector<SqlStatement>& reads) {
  makeRoom(reads.size());
  for (const SqlStatement& read : reads) sendStatement(read.sql, read.params, Kind::kRows);
  sync();
  return readToSync();
}

void PostgresPipeline::finish() {
  sync();
  readToSync();
  if (PQexitPipelineMode(m_Connection) != 1) failConnection();
}

void PostgresPipeline::abandon() noexcept {
  if (m_Unsynced > 0 && PQpipelineSync(m_Connection) == 1) {
    m_Sent.push_back(Sent{Kind::kSync, std::string()});
    m_Unsynced = 0;
  }
  while (!m_Sent.empty()) {
    const Sent sent = std::move(m_Sent.front());
    m_Sent.pop_front();
    const ResultPtr result(PQgetResult(m_Connection));
    if (!result) break;  // the connection is lost
    if (sent.kind == Kind::kSync) continue;
    const ResultPtr end(PQgetResult(m_Connection));
    if (sent.kind == Kind::kPrepare && PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
      m_Statements.erase(sent.sql);
    }
  }
  // A preparation whose result was not read is prepared again when used, under a name of its
  // own.
  for (const Sent& sent : m_Sent) {
    if (sent.kind == Kind::kPrepare) m_Statements.erase(sent.sql);
  }
  m_Sent.clear();
  m_Unsynced = 0;
  PQexitPipelineMode(m_Connection);
}

void PostgresPipeline::sync() {
  if (PQpipelineSync(m_Connection) != 1) failConnection();
  m_Sent.push_back(Sent{Kind::kSync, std::string()});
  m_Unsynced = 0;
}

std::vector<std::vector<SqlRow>> PostgresPipeline::readToSync() {
  std::vector<std::vector<SqlRow>> rows;
  ResultPtr failed;
  bool aborted = false;
  for (;;) {
    assert(!m_Sent.empty());
    const Sent sent = std::move(m_Sent.front());
    m_Sent.pop_front();
    ResultPtr result(PQgetResult(m_Connection));
    if (!result) failConnection();
    const ExecStatusType status = PQresultStatus(result.get());
    if (sent.kind == Kind::kSync) {
      if (status != PGRES_PIPELINE_SYNC) failConnection();
      break;
    }
    // Each statement's results end with a null result; a sync's do not.
    ResultPtr end(PQgetResult(m_Connection));
    const bool done = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!done && sent.kind == Kind::kPrepare) m_Statements.erase(sent.sql);
    if (status == PGRES_PIPELINE_ABORTED) {
      aborted = true;
    } else if (!done) {
      if (!failed) failed = std::move(result);
    } else if (sent.kind == Kind::kRows) {
      rows.push_back(rowsOf(result.get()));
    }
  }
  if (failed) m_Check(failed.get());
  if (aborted) throw StoreError("PostgreSQL: a statement was not run after a failure");
  return rows;
}

void PostgresPipeline::failConnection() {
  throw ConnectionLost("PostgreSQL: " + firstLine(PQerrorMessage(m_Connection)));
}

}  // namespace store_detail
}  // namespace Orvane
