#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "Database.h"
#include "Retry.h"
#include "SqliteReadGuard.h"
#include "StoredText.h"
#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {
namespace {

// How long one statement waits for another process's write lock before it gives up.
const int kBusyTimeoutMs = 10000;

// Pages of write-ahead log that a commit lets grow before it checkpoints them into the file
// (SQLite's default is 1,000). A batch's replies land on random pages of the index of their
// identities (a hash), one page each once a store holds many, and a checkpoint copies each
// page once however many commits changed it since the last: at 1,000 pages nearly every page
// changed was copied, commit after commit. 32 MB of log at most, on disk.
const int kCheckpointPages = 8000;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};

// SQLite numbers parameters ?1, ?2, ...: the statements' $N become ?N.
std::string sqliteText(const std::string& sql) {
  std::string text = sql;
  for (char& c : text) {
    if (c == '$') c = '?';
  }
  return text;
}

// The name under which SQLite opens the file at `path` as a plain file. SQLite takes ":memory:"
// for a database in memory, and a name that begins with "file:" as a URI where URIs are enabled
// (as Debian builds it: "file:day.db?mode=memory"): every event a replay reported applied would
// be lost at its end. REQUIRES: `path` is not empty (SQLite's name of a temporary database).
std::string plainName(const std::string& path) {
  assert(!path.empty());
  return path.rfind("file:", 0) == 0 || path == ":memory:" ? "./" + path : path;
}

// What the system said of a failed open or read or write, after SQLite's own words for it,
// which are the same for every cause ("disk I/O error" for a file too large as for a bad disk,
// "unable to open database file" for a missing folder as for one that may not be written).
std::string systemReason(sqlite3* connection, int status) {
  const int primary = status & 0xff;
  if (connection == nullptr || (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN)) return "";
  const int error = sqlite3_system_errno(connection);
  return error == 0 ? "" : std::string(" (") + std::strerror(error) + ")";
}

// Which file of the store named `named` this process may not write, for SQLite's "attempt to
// write a readonly database", which says nothing of it: the file itself, its log or shared
// memory (of another user, say), or the folder that the log is made in. SQLite keeps the log
// beside the file that a symbolic link names, not beside the link.
std::string unwritableFile(const std::string& named) {
  std::error_code unresolved;
  const std::string resolved = std::filesystem::is_symlink(named, unresolved)
                                   ? std::filesystem::canonical(named, unresolved).string()
                                   : named;
  const std::string& path = unresolved ? named : resolved;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
      return " (" + file + ": " + std::strerror(errno) + ")";
    }
  }
  const std::string in = folder.empty() ? "." : folder;
  if (::faccessat(AT_FDCWD, in.c_str(), W_OK, AT_EACCESS) != 0) {
    return " (the folder " + in + ": " + std::strerror(errno) + ")";
  }
  return "";
}

class SqliteDatabase : public Database {
 public:
  SqliteDatabase(const std::string& path, Access access) : m_Path(path) {
    const int flags = access == Access::kRead     ? SQLITE_OPEN_READONLY
                      : access == Access::kCreate ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                  : SQLITE_OPEN_READWRITE;
    if (access == Access::kRead) {
      openToRead(path);
      return;
    }
    connect(path, plainName(path), flags);
    // SQLite opens a file it may not write read-only, without a word: a writer would fail at its
    // first write, part-way through its work, instead of now.
    if (sqlite3_db_readonly(m_Connection.get(), "main") == 1) {
      throw StoreError("SQLite: attempt to write a readonly database" + unwritableFile(path));
    }
    // WAL lets readers go on while one process writes; FULL makes each commit survive a crash
    // of the machine, not only of the process. Switching a new file to WAL needs its lock for a
    // moment, which another process opening it may hold: wait and retry like a transaction.
    runWithRetry([&] {
      // A file that holds another application's tables is no store, and is refused before the
      // switch to WAL writes its header. One without any is new (perhaps made a moment ago by
      // another process opening it too), and becomes a store.
      bool foreign = false;
      execute("BEGIN");
      commitAfter([&] {
        foreign = !query("SELECT 1 FROM sqlite_master LIMIT 1", {}).empty() &&
                  !tableExists("feedback_schema");
      });
      if (foreign) throw StoreError("not a feedback store: it holds no schema");
      execute("PRAGMA journal_mode = WAL");
      execute("PRAGMA synchronous = FULL");
      execute("PRAGMA foreign_keys = ON");
      // A batch's multi-row statements keep their statement journals and sorts in memory, not
      // in temporary files written and read back (thousands of writes a day): they hold one
      // batch and nothing in them outlives a crash.
      execute("PRAGMA temp_store = MEMORY");
      execute(("PRAGMA wal_autocheckpoint = " + std::to_string(kCheckpointPages)).c_str());
    });
  }

  void transact(const std::function<void()>& work) override {
    runWithRetry([&] {
      // IMMEDIATE takes the write lock first, so two writers never both read and then collide.
      execute("BEGIN IMMEDIATE");
      commitAfter(work);
    });
  }

  void snapshot(const std::function<void()>& work) override {
    if (m_Guard) m_Guard->lock();
    // A deferred transaction reads one snapshot of the write-ahead log and writes nothing.
    runWithRetry([&] { execute("BEGIN"); });
    commitAfter(work);
    if (m_Guard && m_Guard->changedSinceLocked()) {
      throw StoreError(
          "SQLite: a writer opened the store while it was read as it stood in its "
          "file, so what was read may be wrong; run the command again");
    }
  }

  std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlParam>& params) override {
    std::vector<SqlRow> rows;
    // Each row read into its place: no copy of it.
    stepThrough(sql, params, [&rows](sqlite3_stmt* statement) {
      rows.emplace_back();
      readRow(statement, rows.back());
      return true;
    });
    return rows;
  }

  void each(const std::string& sql, const std::vector<SqlParam>& params,
            const std::function<bool(const SqlRow&)>& visit) override {
    SqlRow row;
    stepThrough(sql, params, [&](sqlite3_stmt* statement) {
      readRow(statement, row);
      return visit(row);
    });
  }

  std::vector<std::vector<SqlRow>> queryEach(const std::vector<SqlStatement>& reads) override {
    std::vector<std::vector<SqlRow>> rows;
    for (const SqlStatement& read : reads) rows.push_back(query(read.sql, read.params));
    return rows;
  }

  std::string jsonObjectOf(const std::string& name, const std::string& value) const override {
    return "json_group_object(" + name + ", " + value + ")";
  }

  void run(const std::string& sql, const std::vector<SqlParam>& params) override {
    query(sql, params);
  }

  std::string oneOf(std::size_t param) const override {
    return " IN (SELECT value FROM json_each($" + std::to_string(param) + "))";
  }

  std::string rowsWithOneOf(const std::string& table, const std::string& alias,
                            const std::string& column, std::size_t param,
                            const std::string& condition) const override {
    return table + " AS " + alias + " WHERE " + (condition.empty() ? "" : condition + " AND ") +
           alias + "." + column + oneOf(param);
  }

  // A JSON array of the texts, written here: a JSON library's copy and serialisation of every
  // batch's keys cost more than json_each's reading of them.
  SqlParam listOf(const std::vector<std::string>& values) const override {
    std::size_t size = 2;
    for (const std::string& value : values) size += value.size() + 3;
    std::string list;
    list.reserve(size);
    list += '[';
    for (const std::string& value : values) {
      if (list.size() > 1) list += ',';
      if (!appendJsonString(list, value)) {
        throw StoreError("SQLite: a key to look up is not UTF-8 text");
      }
    }
    list += ']';
    return list;
  }

  SqlStatement newKeys(const std::string& table, std::size_t) const override {
    // The transaction holds the write lock: no other process adds rows meanwhile, so the keys
    // after the largest follow each other.
    return {"SELECT COALESCE(MAX(id), 0) + 1 FROM " + table, {}};
  }

  std::string keyOverride() const override { return ""; }

  // BEGIN IMMEDIATE already excludes every other writer.
  std::vector<SqlStatement> lockKeys(const std::vector<std::string>&,
                                     const std::vector<bool>&) override {
    return {};
  }
  void makeKeyLocks() override {}
  bool hasKeyLocks() override { return true; }
  std::string lockRows() const override { return ""; }

  std::string byteOrder() const override { return ""; }

  std::string generatedKeyColumn() const override { return "INTEGER PRIMARY KEY"; }

  void dropForeignKeys(const std::string& table, const std::string& columns) override {
    // SQLite changes no constraint of a table: the table is made anew, under its name, with
    // its rows and the indexes it had (those of its UNIQUE and PRIMARY KEY columns come with
    // `columns`).
    std::vector<std::string> indexes;
    for (const SqlRow& index : query("SELECT sql FROM sqlite_master WHERE type = 'index'"
                                     " AND tbl_name = $1 AND sql IS NOT NULL ORDER BY name",
                                     {table})) {
      indexes.push_back(index.at(0).value_or(""));
    }
    const std::string remade = table + "_remade";
    query("CREATE TABLE " + remade + " (" + columns + ")", {});
    query("INSERT INTO " + remade + " SELECT * FROM " + table, {});
    query("DROP TABLE " + table, {});
    query("ALTER TABLE " + remade + " RENAME TO " + table, {});
    for (const std::string& index : indexes) query(index, {});
  }

  bool tableExists(const std::string& name) override {
    return !query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1", {name}).empty();
  }

  // BEGIN IMMEDIATE already excludes every other writer.
  void withSchemaLock(const std::string&, const std::function<void()>& work) override { work(); }

  std::string name() const override { return "the SQLite store " + m_Path; }

 private:
  // Runs `sql` with `params` and calls `atRow` with the statement at each row, until it
  // returns false.
  template <typename AtRow>
  void stepThrough(const std::string& sql, const std::vector<SqlParam>& params, AtRow atRow) {
    assert(sqlite3_get_autocommit(m_Connection.get()) == 0);  // inside a transaction
    sqlite3_stmt* statement = prepared(sql);
    // Leaves the statement reset and its parameters unbound however this ends: they point into
    // `params` (bound without a copy), which the next use must not see.
    struct Resetter {
      sqlite3_stmt* statement;
      ~Resetter() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
      }
    } resetter{statement};
    for (std::size_t i = 0; i < params.size(); ++i)
      bind(statement, static_cast<int>(i + 1), params[i]);
    for (;;) {
      const int status = sqlite3_step(statement);
      if (status == SQLITE_DONE) break;
      if (status != SQLITE_ROW) {
        sqlite3_reset(statement);
        fail(status);
      }
      if (!atRow(statement)) return;
    }
  }

  // The columns of the row that `statement` is at, each as text or NULL.
  static void readRow(sqlite3_stmt* statement, SqlRow& row) {
    const int columns = sqlite3_column_count(statement);
    row.assign(static_cast<std::size_t>(columns), std::nullopt);
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(statement, c) == SQLITE_NULL) continue;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
      row[static_cast<std::size_t>(c)].emplace(
          text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
    }
  }

  // Opens the store to read it. A reader that may write the file and its folder opens it as
  // any connection does. One that may not must create neither the -wal nor the -shm file
  // beside it: files of its own there would refuse the writers that find them ("attempt to
  // write a readonly database"). It holds a shared lock on the file, as every connection does,
  // so that no writer that closes meanwhile checkpoints the log into the file and removes it.
  // With a log there, the log and the shared memory are read as they are (readonly_shm: a
  // missing -shm is an error, never made). With none, the file alone is the store and is read
  // as immutable; a writer that opens the store meanwhile leaves its log there (the lock), and
  // each snapshot then fails rather than trust a file that a checkpoint may have changed.
  void openToRead(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK, AT_EACCESS) == 0) {
      connect(path, plainName(path), SQLITE_OPEN_READONLY);
      return;
    }
    m_Guard = std::make_unique<SqliteReadGuard>(path, kBusyTimeoutMs);
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    connect(path, uriOf(path, m_Guard->logExisted() ? "readonly_shm=1" : "immutable=1"), flags);
  }

  // Opens `name` (the path, or a URI of it) with `flags`; `path` names the store in errors.
  void connect(const std::string& path, const std::string& name, int flags) {
    sqlite3* connection = nullptr;
    // One thread at a time uses a connection (a store serves one thread; a pool hands one on
    // whole): SQLite need not lock it around every call.
    const int status =
        sqlite3_open_v2(name.c_str(), &connection, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    m_Statements.clear();
    m_Connection.reset(connection);
    if (status != SQLITE_OK) {
      throw StoreError("cannot open the SQLite store " + path + ": " +
                       (connection ? sqlite3_errmsg(connection) : sqlite3_errstr(status)) +
                       systemReason(connection, status));
    }
    sqlite3_extended_result_codes(connection, 1);
    sqlite3_busy_timeout(connection, kBusyTimeoutMs);
  }

  // The file: URI of `path` with `query`, every byte that a URI gives a meaning escaped.
  static std::string uriOf(const std::string& path, const char* query) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
      if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c >= 0x7f) {
        uri += '%';
        uri += kHex[c >> 4];
        uri += kHex[c & 0xf];
      } else {
        uri += static_cast<char>(c);
      }
    }
    return uri + "?" + query;
  }

  // Runs `work` in the transaction begun, then commits; rolls back when either throws.
  void commitAfter(const std::function<void()>& work) {
    try {
      work();
      execute("COMMIT");
    } catch (...) {
      sqlite3_exec(m_Connection.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  sqlite3_stmt* prepared(const std::string& sql) {
    auto found = m_Statements.find(sql);
    if (found != m_Statements.end()) return found->second.get();
    sqlite3_stmt* statement = nullptr;
    const std::string text = sqliteText(sql);
    const int status =
        sqlite3_prepare_v3(m_Connection.get(), text.c_str(), static_cast<int>(text.size()),
                           SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    StatementPtr owned(statement);
    if (status != SQLITE_OK) fail(status);
    return m_Statements.emplace(sql, std::move(owned)).first->second.get();
  }

  void bind(sqlite3_stmt* statement, int index, const SqlParam& param) {
    int status = SQLITE_OK;
    if (const auto* text = std::get_if<std::string>(&param)) {
      // Not copied: `param` outlives the statement's use, which clears the binding at its end.
      status = sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                                 SQLITE_STATIC);
    } else if (const auto* number = std::get_if<std::int64_t>(&param)) {
      status = sqlite3_bind_int64(statement, index, *number);
    } else {
      status = sqlite3_bind_null(statement, index);
    }
    if (status != SQLITE_OK) fail(status);
  }

  void execute(const char* sql) {
    const int status = sqlite3_exec(m_Connection.get(), sql, nullptr, nullptr, nullptr);
    if (status != SQLITE_OK) fail(status);
  }

  [[noreturn]] void fail(int status) {
    const std::string message =
        std::string("SQLite: ") +
        (status == SQLITE_READONLY_ROLLBACK
             ? leftJournalError(m_Path)
             : sqlite3_errmsg(m_Connection.get()) + systemReason(m_Connection.get(), status) +
                   ((status & 0xff) == SQLITE_READONLY ? unwritableFile(m_Path) : ""));
    const int primary = status & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw TransientConflict(message);
    throw StoreError(message);
  }

  const std::string m_Path;
  // Declared before the connection, so that it outlives it: closing its descriptor drops every
  // lock that this process holds on the file, the connection's too.
  std::unique_ptr<SqliteReadGuard> m_Guard;
  std::unique_ptr<sqlite3, ConnectionCloser> m_Connection;
  std::unordered_map<std::string, StatementPtr> m_Statements;
};

}  // namespace

std::unique_ptr<Database> openSqlite(const std::string& path, Access access) {
  return std::make_unique<SqliteDatabase>(path, access);
}

}  // namespace store_detail
}  // namespace Orvane
