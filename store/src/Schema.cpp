#include "Schema.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "StoredText.h"
#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {
namespace {

// Indexes that version 2 made and version 3 keeps, which a new store gets at once.
const char* const kOriginalsStateIndex =
    "CREATE INDEX feedback_originals_state ON feedback_originals (state)";
const char* const kHistoryOriginalIndex =
    "CREATE INDEX feedback_history_original ON feedback_history (original_id)";
const char* const kConflictsHistoryIndex =
    "CREATE INDEX feedback_conflicts_history ON feedback_conflicts (history_id)";
const char* const kConflictsOriginalIndex =
    "CREATE INDEX feedback_conflicts_original ON feedback_conflicts (original_id)";

std::string literal(std::int64_t code) { return std::to_string(code); }

// Version 2 adds the times, an original's state as a column (so that the operator's filters
// and counts are index searches), outcomes as numbers, and a history that holds registrations
// and every conflict in a table of its own.
std::vector<std::string> changesToVersion2(const std::string& generatedKey) {
  return {
      "ALTER TABLE feedback_originals ADD COLUMN state INTEGER NOT NULL DEFAULT " +
          literal(storedState(State::kSent)),
      "ALTER TABLE feedback_originals ADD COLUMN nacked INTEGER NOT NULL DEFAULT 0",
      "ALTER TABLE feedback_originals ADD COLUMN sent_at BIGINT",
      "ALTER TABLE feedback_originals ADD COLUMN answered_at BIGINT",
      "ALTER TABLE feedback_originals ADD COLUMN closed_at BIGINT",
      kOriginalsStateIndex,
      "DROP INDEX feedback_replies_waiting",
      "ALTER TABLE feedback_replies ADD COLUMN outcome INTEGER NOT NULL DEFAULT 0",
      "ALTER TABLE feedback_replies ADD COLUMN nack INTEGER NOT NULL DEFAULT 0",
      "ALTER TABLE feedback_replies ADD COLUMN journal TEXT",
      "ALTER TABLE feedback_replies ADD COLUMN line BIGINT",
      "ALTER TABLE feedback_replies ADD COLUMN received_at BIGINT",
      "ALTER TABLE feedback_replies ADD COLUMN applied_at BIGINT",
      "CREATE TABLE feedback_history ("
      " id " +
          generatedKey +
          ","
          " original_id BIGINT NOT NULL REFERENCES feedback_originals (id),"
          " reply_id BIGINT REFERENCES feedback_replies (id),"
          " outcome INTEGER NOT NULL,"
          " file TEXT NOT NULL,"
          " fields TEXT NOT NULL,"
          " journal TEXT,"
          " line BIGINT,"
          " at BIGINT)",
      kHistoryOriginalIndex,
      "CREATE INDEX feedback_history_reply ON feedback_history (reply_id)",
      "CREATE TABLE feedback_conflicts ("
      " id " +
          generatedKey +
          ","
          " history_id BIGINT NOT NULL REFERENCES feedback_history (id),"
          " original_id BIGINT NOT NULL REFERENCES feedback_originals (id),"
          " name TEXT NOT NULL,"
          " is_key INTEGER NOT NULL,"
          " kept TEXT NOT NULL,"
          " refused TEXT NOT NULL)",
      kConflictsHistoryIndex,
      kConflictsOriginalIndex,
  };
}

// The replies that wait, by the key they name, and the unresolved ones (since version 2).
std::vector<std::string> indexesOfUnresolvedReplies() {
  const std::string pending = literal(storedOutcome(Outcome::kPending));
  const std::string ambiguous = literal(storedOutcome(Outcome::kAmbiguous));
  return {
      "CREATE INDEX feedback_replies_waiting ON feedback_replies (token, correl_id)"
      " WHERE outcome = " +
          pending,
      "CREATE INDEX feedback_replies_unresolved ON feedback_replies (outcome)"
      " WHERE outcome IN (" +
          pending + ", " + ambiguous + ")",
  };
}

// What goes once the data have moved to the new columns.
std::vector<std::string> cleanupToVersion2() {
  std::vector<std::string> cleanup = {"ALTER TABLE feedback_replies DROP COLUMN state"};
  for (std::string& index : indexesOfUnresolvedReplies()) cleanup.push_back(std::move(index));
  cleanup.push_back("DROP TABLE feedback_applications");
  return cleanup;
}

// How many rows the migration reads at a time: bounds its memory on a large store.
const std::int64_t kMigrationChunk = 1000;

// Moves the data of version 1 into the columns and tables of version 2: an empty field is no
// field, outcomes become numbers, each original gets the state its fields give, and each
// application becomes a history entry with its conflicts as rows.
void moveDataToVersion2(Database& database) {
  database.query("DELETE FROM feedback_fields WHERE value = ''");
  for (Outcome outcome : {Outcome::kMatched, Outcome::kPending, Outcome::kAmbiguous}) {
    database.query("UPDATE feedback_replies SET outcome = $1 WHERE state = $2",
                   {storedOutcome(outcome), std::string(outcomeName(outcome))});
  }
  const std::vector<SqlRow> top = database.query("SELECT MAX(id) FROM feedback_originals");
  const std::int64_t last = top.empty() || !top[0][0] ? 0 : integerStored(top[0][0]);
  for (std::int64_t low = 0; low < last; low += kMigrationChunk) {
    std::map<std::int64_t, Texts> fields;
    for (const SqlRow& row : database.query("SELECT original_id, name, value FROM feedback_fields"
                                            " WHERE original_id > $1 AND original_id <= $2",
                                            {low, low + kMigrationChunk})) {
      fields[integerStored(row[0])][row[1].value_or("")] = row[2].value_or("");
    }
    for (const auto& original : fields) {
      const State state = stateOf(original.second);
      if (state == State::kSent) continue;
      database.query("UPDATE feedback_originals SET state = $1 WHERE id = $2",
                     {storedState(state), original.first});
    }
  }
  for (std::int64_t after = 0;;) {
    const std::vector<SqlRow> rows = database.query(
        "SELECT a.id, a.original_id, a.reply_id, a.outcome, a.fields, a.conflicts, r.file"
        " FROM feedback_applications a JOIN feedback_replies r ON r.id = a.reply_id"
        " WHERE a.id > $1 AND a.original_id IS NOT NULL ORDER BY a.id LIMIT $2",
        {after, kMigrationChunk});
    if (rows.empty()) break;
    for (const SqlRow& row : rows) {
      after = integerStored(row[0]);
      const Outcome outcome = row[3].value_or("") == outcomeName(Outcome::kAmbiguous)
                                  ? Outcome::kAmbiguous
                                  : Outcome::kMatched;
      Texts written = textsStored(row[4]);
      for (auto field = written.begin(); field != written.end();) {
        field = field->second.empty() ? written.erase(field) : std::next(field);
      }
      const std::vector<SqlRow> entry = database.query(
          "INSERT INTO feedback_history (original_id, reply_id, outcome, file, fields)"
          " VALUES ($1, $2, $3, $4, $5) RETURNING id",
          {integerStored(row[1]), integerStored(row[2]), storedOutcome(outcome),
           row[6].value_or(""), storedTexts(written)});
      nlohmann::json conflicts;
      try {
        conflicts = nlohmann::json::parse(row[5].value_or("[]"));
        for (const auto& conflict : conflicts) {
          database.query(
              "INSERT INTO feedback_conflicts"
              " (history_id, original_id, name, is_key, kept, refused)"
              " VALUES ($1, $2, $3, $4, $5, $6)",
              {integerStored(entry.at(0).at(0)), integerStored(row[1]),
               conflict.at("name").get<std::string>(),
               std::int64_t{conflict.at("key").get<bool>() ? 1 : 0},
               conflict.at("kept").get<std::string>(), conflict.at("refused").get<std::string>()});
        }
      } catch (const nlohmann::json::exception&) {
        throw StoreError("the store of version 1 holds a damaged list of conflicts");
      }
    }
  }
}

// Version 3 keeps no foreign keys: a batch writes each row, in one transaction, with the keys of
// rows it read or made itself, and no row is ever deleted, so every reference holds by
// construction; checking them cost PostgreSQL about 10 us a row, two thirds of an insert. The
// history is searched by reply only for the candidates of an ambiguous reply: its index holds
// those entries alone. The tables' columns without their keys, for a database that can only make
// a table anew, in the order the tables refer to each other (none that another still refers to).
struct TableOfVersion3 {
  const char* name;
  std::string columns;
};
std::vector<TableOfVersion3> tablesRemadeForVersion3(const std::string& generatedKey) {
  return {
      {"feedback_conflicts", "id " + generatedKey +
                                 ", history_id BIGINT NOT NULL, original_id BIGINT NOT NULL,"
                                 " name TEXT NOT NULL, is_key INTEGER NOT NULL, kept TEXT NOT NULL,"
                                 " refused TEXT NOT NULL"},
      {"feedback_history",
       "id " + generatedKey +
           ", original_id BIGINT NOT NULL, reply_id BIGINT,"
           " outcome INTEGER NOT NULL, file TEXT NOT NULL, fields TEXT NOT NULL,"
           " journal TEXT, line BIGINT, at BIGINT"},
      {"feedback_replies",
       "id " + generatedKey +
           ", identity TEXT NOT NULL UNIQUE, file TEXT NOT NULL, token TEXT NOT NULL,"
           " correl_id TEXT NOT NULL, fields TEXT NOT NULL, conditions TEXT NOT NULL,"
           " original_id BIGINT, outcome INTEGER NOT NULL DEFAULT 0, nack INTEGER NOT NULL DEFAULT "
           "0,"
           " journal TEXT, line BIGINT, received_at BIGINT, applied_at BIGINT"},
      {"feedback_fields",
       "original_id BIGINT NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL,"
       " PRIMARY KEY (original_id, name)"},
  };
}

// A registration again with other keys is recorded once, with its identity (over its keys):
// the same registration replayed finds it.
const char* const kHistoryIdentityColumn = "identity TEXT";
// Since version 3.
std::vector<std::string> indexesOfHistoryOfVersion3() {
  return {
      "CREATE UNIQUE INDEX feedback_history_identity ON feedback_history (identity)"
      " WHERE identity IS NOT NULL",
      "CREATE INDEX feedback_history_ambiguous ON feedback_history (reply_id) WHERE outcome = " +
          literal(storedOutcome(Outcome::kAmbiguous)),
  };
}

void migrateToVersion3(Database& database) {
  for (const TableOfVersion3& table : tablesRemadeForVersion3(database.generatedKeyColumn())) {
    database.dropForeignKeys(table.name, table.columns);
  }
  database.query(std::string("ALTER TABLE feedback_history ADD COLUMN ") + kHistoryIdentityColumn);
  database.query("DROP INDEX feedback_history_reply");
  for (const std::string& index : indexesOfHistoryOfVersion3()) database.query(index);
  database.query("UPDATE feedback_schema SET version = $1", {std::int64_t{3}});
}

// A new store's tables and indexes of version 3, made at once (18 statements of catalog work,
// against 44 to make version 1 and migrate it twice): the tables that the migrations leave,
// column for column, and their indexes.
std::vector<std::string> tablesOfVersion3(const std::string& generatedKey) {
  std::vector<std::string> made = {
      "CREATE TABLE feedback_originals (id " + generatedKey +
          ", mqid TEXT NOT NULL UNIQUE, ftpid TEXT NOT NULL, trn TEXT NOT NULL,"
          " issuer TEXT NOT NULL, mir TEXT, state INTEGER NOT NULL DEFAULT " +
          literal(storedState(State::kSent)) +
          ", nacked INTEGER NOT NULL DEFAULT 0, sent_at BIGINT, answered_at BIGINT,"
          " closed_at BIGINT)",
      "CREATE INDEX feedback_originals_ftpid ON feedback_originals (ftpid)",
      "CREATE INDEX feedback_originals_trn ON feedback_originals (trn)",
      "CREATE INDEX feedback_originals_issuer ON feedback_originals (issuer)",
      "CREATE INDEX feedback_originals_mir ON feedback_originals (mir)",
      kOriginalsStateIndex,
  };
  for (const TableOfVersion3& table : tablesRemadeForVersion3(generatedKey)) {
    made.push_back(std::string("CREATE TABLE ") + table.name + " (" + table.columns +
                   (std::string(table.name) == "feedback_history"
                        ? std::string(", ") + kHistoryIdentityColumn
                        : std::string()) +
                   ")");
  }
  for (const char* index :
       {kHistoryOriginalIndex, kConflictsHistoryIndex, kConflictsOriginalIndex}) {
    made.push_back(index);
  }
  for (std::vector<std::string> indexes :
       {indexesOfUnresolvedReplies(), indexesOfHistoryOfVersion3()}) {
    for (std::string& index : indexes) made.push_back(std::move(index));
  }
  return made;
}

void migrateToVersion2(Database& database) {
  for (const std::string& change : changesToVersion2(database.generatedKeyColumn())) {
    database.query(change);
  }
  moveDataToVersion2(database);
  for (const std::string& change : cleanupToVersion2()) database.query(change);
  database.query("UPDATE feedback_schema SET version = $1", {std::int64_t{2}});
}

std::string versionOf(Database& database) {
  const std::vector<SqlRow> rows = database.query("SELECT version FROM feedback_schema");
  if (rows.size() != 1) return "none";
  return rows.front().at(0).value_or("none");
}

}  // namespace

std::int64_t storedOutcome(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRegistered:
      return 1;
    case Outcome::kMatched:
      return 2;
    case Outcome::kPending:
      return 3;
    case Outcome::kAmbiguous:
      return 4;
    case Outcome::kDuplicate:
      return 5;
  }
  throw StoreError("an outcome without a stored number");
}

Outcome outcomeStored(std::int64_t code) {
  for (Outcome outcome : {Outcome::kRegistered, Outcome::kMatched, Outcome::kPending,
                          Outcome::kAmbiguous, Outcome::kDuplicate}) {
    if (storedOutcome(outcome) == code) return outcome;
  }
  throw StoreError("the store holds an unknown outcome " + std::to_string(code));
}

std::int64_t storedState(State state) { return static_cast<std::int64_t>(state) + 1; }

State stateStored(std::int64_t code) {
  for (State state : allStates()) {
    if (storedState(state) == code) return state;
  }
  throw StoreError("the store holds an unknown state " + std::to_string(code));
}

void ensureSchema(Database& database, Access access) {
  const std::string expected = std::to_string(kSchemaVersion);
  if (access == Access::kRead) {
    database.snapshot([&] {
      if (!database.tableExists("feedback_schema")) {
        throw StoreError("not a feedback store: it holds no schema");
      }
      const std::string version = versionOf(database);
      if (version == "1") {
        throw StoreError(
            "the store's schema is version 1; a command that writes (mteval replay) migrates it "
            "to version " +
            expected);
      }
      // What version 3 changed, no reader sees: a store of version 2 is read as it is.
      if (version != expected && version != "2") {
        throw StoreError("the store's schema is version " + version +
                         "; this program uses version " + expected);
      }
    });
    return;
  }
  // Most openings find the store as this code wants it and change nothing: they take no schema
  // lock, which every snapshot being read holds shared (a status paused in a pager would hold
  // every writer). A store of the current version never changes its schema again.
  std::string found;
  bool current = false;
  database.transact([&] {
    found = database.tableExists("feedback_schema") ? versionOf(database) : "none";
    current = found == expected && database.hasKeyLocks();
  });
  if (current) return;
  const std::string purpose = found == "none" ? "to set it up"
                              : found == "1" || found == "2"
                                  ? "to migrate it from schema version " + found + " to " + expected
                                  : "to open it for writing";
  // The version that the transaction migrates from, if it migrates: its failure names it.
  std::string migrating;
  try {
    database.withSchemaLock(purpose, [&] {
      database.transact([&] {
        migrating.clear();
        const bool made = !database.tableExists("feedback_schema");
        if (made) {
          if (access != Access::kCreate)
            throw StoreError("not a feedback store: it holds no schema");
          database.query("CREATE TABLE feedback_schema (version INTEGER NOT NULL)");
          for (const std::string& table : tablesOfVersion3(database.generatedKeyColumn())) {
            database.query(table);
          }
          database.query("INSERT INTO feedback_schema (version) VALUES ($1)",
                         {std::int64_t{kSchemaVersion}});
        }
        std::string version = versionOf(database);
        if (!made && (version == "1" || version == "2")) migrating = version;
        if (version == "1") {
          migrateToVersion2(database);
          version = "2";
        }
        if (version == "2") {
          migrateToVersion3(database);
        } else if (version != expected) {
          throw StoreError("the store's schema is version " + version +
                           "; this program uses version " + expected);
        }
        database.makeKeyLocks();
      });
    });
  } catch (const StoreBusy&) {
    // It says what it waited to do: the store is as it was.
    throw;
  } catch (const StoreError& failure) {
    // The transaction rolled back: the store is as it was, of its old version.
    if (migrating.empty()) throw;
    throw StoreError("cannot migrate " + database.name() + " from schema version " + migrating +
                     " to " + expected + ": " + failure.what());
  }
}

}  // namespace store_detail
}  // namespace Orvane
