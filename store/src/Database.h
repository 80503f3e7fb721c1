#ifndef ORVANE_STORE_SRC_DATABASE_H_
#define ORVANE_STORE_SRC_DATABASE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {

// A value bound to a statement parameter; std::monostate binds NULL.
using SqlParam = std::variant<std::monostate, std::string, std::int64_t>;
// One row of a result, each column as text or NULL.
using SqlRow = std::vector<std::optional<std::string>>;

// A statement with its parameters.
struct SqlStatement {
  std::string sql;
  std::vector<SqlParam> params;
};

// One connection to the database under a store. Statements are written once for both backends,
// with the parameters $1, $2, ...; every value travels as a bound parameter.
class Database {
 public:
  virtual ~Database() = default;

  // Runs `work` in one transaction and commits it. Concurrent transactions are kept apart where
  // `work` takes locks (lockKeys, lockRows) and by unique keys; on SQLite one transaction writes
  // at a time. When the database refuses the transaction for a conflict with a concurrent one
  // (a deadlock, a unique key inserted first), rolls back and runs `work` again; `work` must
  // therefore keep its effects inside the database or redo them from the start. Throws StoreError
  // for any other failure, after rolling back; an exception from `work` also rolls back and passes
  // through.
  virtual void transact(const std::function<void()>& work) = 0;

  // Runs `work` in one read-only transaction on a snapshot that concurrent commits do not
  // change; it is never run again, since `work` may have handed rows on already. Throws
  // StoreError; an exception from `work` rolls back and passes through.
  virtual void snapshot(const std::function<void()>& work) = 0;

  // Runs `sql` with `params` and returns its rows. REQUIRES: inside transact's or snapshot's
  // `work`.
  virtual std::vector<SqlRow> query(const std::string& sql,
                                    const std::vector<SqlParam>& params = {}) = 0;

  // Runs `reads` in order and returns the rows of each: with one wait for the database where
  // it can (PostgreSQL takes them together). REQUIRES: inside transact's `work`.
  virtual std::vector<std::vector<SqlRow>> queryEach(const std::vector<SqlStatement>& reads) = 0;

  // An aggregate expression that makes the JSON object of `name` -> `value` over its rows,
  // NULL or "{}" over none.
  virtual std::string jsonObjectOf(const std::string& name, const std::string& value) const = 0;

  // Runs `sql` with `params`, a statement whose rows are not wanted. Its failure may be thrown
  // by a later call of the same transaction instead (the database may take it with the next
  // statement that reads), and fails the transaction all the same.
  // REQUIRES: inside transact's `work`.
  virtual void run(const std::string& sql, const std::vector<SqlParam>& params) = 0;

  // Runs `sql` with `params` and calls `row` once per row as it arrives, keeping no other row in
  // memory, until `row` returns false. `row` must not use the database. REQUIRES: inside
  // transact's or snapshot's `work`.
  virtual void each(const std::string& sql, const std::vector<SqlParam>& params,
                    const std::function<bool(const SqlRow&)>& row) = 0;

  // What follows a text column so that it tests whether the column is one of the texts of the
  // parameter $`param`, which listOf made.
  virtual std::string oneOf(std::size_t param) const = 0;
  // The parameter that holds `values` for oneOf and rowsWithOneOf. Throws StoreError for a text
  // the database cannot take.
  virtual SqlParam listOf(const std::vector<std::string>& values) const = 0;
  // What follows FROM in a SELECT of the rows of `table`, named `alias`, whose text column
  // `column` is one of the texts of the parameter $`param` (listOf's) and that meet `condition`
  // (SQL over the table's own columns; empty for none): each text looked up on its own through
  // an index that begins with the condition's columns or the column, whatever the database's
  // figures of the table make of the list. Only ORDER BY may follow it.
  virtual std::string rowsWithOneOf(const std::string& table, const std::string& alias,
                                    const std::string& column, std::size_t param,
                                    const std::string& condition) const = 0;

  // A statement whose rows are `count` new keys for rows of `table` (whose generated key is
  // its column id), none given before; or, where they follow each other, one row holding the
  // first of them. REQUIRES: inside transact's `work`; count > 0.
  virtual SqlStatement newKeys(const std::string& table, std::size_t count) const = 0;
  // What follows the column list of an INSERT that gives the generated key itself.
  virtual std::string keyOverride() const = 0;

  // Takes the lock of each of `keys` (any texts) until the transaction ends: exclusive where
  // `exclusive` says so, else shared (or exclusive: never weaker); nothing where transactions
  // exclude each other anyway. Waits for the database where it must, and returns the
  // statements that take the rest, to be run before anything else. However many keys, they
  // hold no entry of a bounded lock table. REQUIRES: inside transact's `work`, after
  // makeKeyLocks committed once; `keys` in ascending order, each once.
  virtual std::vector<SqlStatement> lockKeys(const std::vector<std::string>& keys,
                                             const std::vector<bool>& exclusive) = 0;
  // Makes what lockKeys needs where the store lacks it. REQUIRES: inside transact's `work`,
  // inside withSchemaLock's.
  virtual void makeKeyLocks() = 0;
  // Returns true iff the store has what lockKeys needs. REQUIRES: inside transact's `work`.
  virtual bool hasKeyLocks() = 0;
  // What ends a SELECT so that the rows it returns are locked against a concurrent change until
  // the transaction ends, and read as the change that held the lock left them; empty where
  // transactions exclude each other anyway.
  virtual std::string lockRows() const = 0;

  // What follows a text column in ORDER BY or a comparison so that texts compare as bytes.
  virtual std::string byteOrder() const = 0;

  // The column definition of a table's generated integer key.
  virtual std::string generatedKeyColumn() const = 0;

  // Returns true iff the database holds a table of that name (in the schema searched first).
  // REQUIRES: inside transact's `work`.
  virtual bool tableExists(const std::string& name) = 0;

  // Removes every foreign key of `table`, keeping its rows and indexes. `columns` is its column
  // list without them (what follows the name in CREATE TABLE), in the table's order, for a
  // database that can only make the table anew. REQUIRES: inside transact's `work`; no foreign
  // key refers to `table`.
  virtual void dropForeignKeys(const std::string& table, const std::string& columns) = 0;

  // The store as errors name it ("the SQLite store PATH", "the PostgreSQL store "DB" on HOST
  // port PORT"): never a PostgreSQL URI, which may carry a password.
  virtual std::string name() const = 0;

  // Runs `work` holding the schema lock exclusive: no other set-up or migration of the schema
  // and no snapshot runs meanwhile (SQLite, whose transactions write one at a time, just runs
  // it). `purpose` says what for ("to set it up"), to an operator told of a long wait. Throws
  // StoreBusy, having run nothing, when the wait for the lock passed its bound.
  // REQUIRES: outside transact's and snapshot's `work`.
  virtual void withSchemaLock(const std::string& purpose, const std::function<void()>& work) = 0;
};

enum class Access { kCreate, kWrite, kRead };

// Opens the SQLite file at `path`: created iff kCreate and absent; in write-ahead-log mode unless
// kRead, which changes nothing of the file. Throws StoreError.
std::unique_ptr<Database> openSqlite(const std::string& path, Access access);

// Connects to the PostgreSQL database that the libpq URI `uri` names, as `client`; with kRead
// every transaction is read-only. Throws StoreError, whose text never holds the URI (it may
// carry a password).
std::unique_ptr<Database> openPostgres(const std::string& uri, Access access,
                                       const FeedbackStore::Client& client = {});

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_DATABASE_H_
