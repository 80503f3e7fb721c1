#ifndef ORVANE_STORE_SRC_POSTGRESPIPELINE_H_
#define ORVANE_STORE_SRC_POSTGRESPIPELINE_H_

#include <libpq-fe.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Database.h"
#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {

struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultClearer>;

// The parameters as libpq takes them: text, or a null pointer for NULL. Text values travel with
// their lengths implied by NUL, which a PostgreSQL text cannot hold at all.
struct ParamTexts {
  explicit ParamTexts(const std::vector<SqlParam>& params)
      : numbers(params.size()), values(params.size(), nullptr) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (const auto* text = std::get_if<std::string>(&params[i])) {
        values[i] = text->c_str();
      } else if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
        numbers[i] = std::to_string(*number);
        values[i] = numbers[i].c_str();
      }
    }
  }
  std::vector<std::string> numbers;
  std::vector<const char*> values;
};

// The session ended (the connection was lost, or the server ended it with a FATAL error): what
// was sent and not answered may or may not have been done.
class ConnectionLost : public StoreError {
 public:
  using StoreError::StoreError;
};

// Returns the first line of a libpq message: the rest is detail, context and hints.
std::string firstLine(const char* message);

// Returns the rows of `result`.
std::vector<SqlRow> rowsOf(const PGresult* result);

// The statements of one transaction on a PostgreSQL connection in libpq's pipeline mode: a
// statement whose rows are not wanted is sent without waiting for its result, and goes to the
// server with the next one whose rows are, so that a transaction waits for the server once per
// read rather than once per statement. A failure of a statement sent earlier is thrown by the
// call that reads its result; the transaction then fails as a whole.
class PostgresPipeline {
 public:
  // `check` throws the StoreError that a failed result means. Prepared statements are named
  // with `prefix`, apart from those the connection prepares otherwise.
  PostgresPipeline(PGconn* connection, std::function<void(const PGresult*)> check,
                   std::string prefix);

  // Enters pipeline mode. REQUIRES: the connection is idle, outside pipeline mode.
  void start();

  // Sends `sql`, a command without parameters and not prepared (BEGIN, COMMIT).
  void command(const char* sql);

  // Sends `sql` with `params`, prepared once per connection; its result is read later.
  void send(const std::string& sql, const std::vector<SqlParam>& params);

  // Sends `sql` with `params` and returns its rows, once every statement sent before it ran.
  // Throws the first failure among them.
  std::vector<SqlRow> fetch(const std::string& sql, const std::vector<SqlParam>& params);

  // Sends `reads` and returns the rows of each, as fetch does with one.
  std::vector<std::vector<SqlRow>> fetchEach(const std::vector<SqlStatement>& reads);

  // Waits for every statement sent, then leaves pipeline mode. Throws the first failure among
  // them, in pipeline mode still.
  void finish();

  // Reads and drops whatever results are still due, then leaves pipeline mode: after a
  // failure, before the transaction is rolled back. Never throws.
  void abandon() noexcept;

 private:
  enum class Kind { kPrepare, kStatement, kRows, kSync };
  struct Sent {
    Kind kind;
    std::string sql;  // kPrepare: the statement prepared
  };

  const std::string& prepared(const std::string& sql);
  // Reads what was sent when `statements` more would make too many without a sync.
  void makeRoom(std::size_t statements);
  void sendStatement(const std::string& sql, const std::vector<SqlParam>& params, Kind kind);
  void sync();
  // Reads the results of everything sent up to the first sync; returns the rows of the
  // statements whose rows were wanted, in order. Throws the first failure, once all of them
  // were read.
  std::vector<std::vector<SqlRow>> readToSync();
  [[noreturn]] void failConnection();

  PGconn* m_Connection;
  std::function<void(const PGresult*)> m_Check;
  std::string m_Prefix;
  std::unordered_map<std::string, std::string> m_Statements;  // sql -> name, prepared or sent
  std::size_t m_Prepared = 0;  // statements prepared or sent, for their names
  std::deque<Sent> m_Sent;     // results still to read
  std::size_t m_Unsynced = 0;  // sent since the last sync
};

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_POSTGRESPIPELINE_H_
