// The store's database connections below the ledger: statements whose rows are not wanted
// (Database::run), which PostgreSQL sends in a pipeline with the next statement that reads.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Database.h"
#include "PostgresServer.h"
#include "StoredText.h"
#include "TemporaryFolder.h"
#include "store/FeedbackStore.h"

namespace {

using Orvane::store_detail::Database;
using Orvane::store_detail::SqlParam;

const char* const kInsert = "INSERT INTO t (k, v) VALUES ($1, $2)";

class StoreDatabaseTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "sqlite") {
      m_Database = Orvane::store_detail::openSqlite((m_Folder.path() / "t.db").string(),
                                                    Orvane::store_detail::Access::kCreate);
    } else {
      static testsupport::PostgresServer server;
      static int schemas = 0;
      m_Uri = server.freshSchema("db" + std::to_string(++schemas));
      m_Database = Orvane::store_detail::openPostgres(m_Uri, Orvane::store_detail::Access::kCreate);
    }
    m_Database->transact(
        [&] { m_Database->run("CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT NOT NULL)", {}); });
  }

  std::vector<std::string> keys() {
    std::vector<std::string> found;
    m_Database->transact([&] {
      found.clear();
      for (const auto& row : m_Database->query("SELECT k FROM t ORDER BY k")) {
        found.push_back(row.at(0).value_or("NULL"));
      }
    });
    return found;
  }

  testsupport::TemporaryFolder m_Folder{"orvane-database"};
  std::string m_Uri;  // PostgreSQL's, for other connections
  std::unique_ptr<Database> m_Database;
};

TEST_P(StoreDatabaseTest, AStatementRunWithoutItsRowsThatFailsFailsItsTransactionWhole) {
  // The failure shows by the read after it at the latest, and leaves nothing of the
  // transaction; statements first prepared in it work in the next one.
  EXPECT_THROW(m_Database->transact([&] {
    m_Database->run(kInsert, {std::string("a"), std::string("1")});
    m_Database->run(kInsert, {std::string("b"), SqlParam()});  // v is NOT NULL
    m_Database->run("UPDATE t SET v = $2 WHERE k = $1", {std::string("a"), std::string("2")});
    m_Database->query("SELECT count(*) FROM t");
  }),
               Orvane::StoreError);
  EXPECT_EQ(keys(), std::vector<std::string>());
  m_Database->transact([&] {
    m_Database->run(kInsert, {std::string("a"), std::string("1")});
    m_Database->run("UPDATE t SET v = $2 WHERE k = $1", {std::string("a"), std::string("2")});
  });
  EXPECT_EQ(keys(), std::vector<std::string>{"a"});
}

TEST_P(StoreDatabaseTest, ATransactionLeftByAnExceptionKeepsNothingOfWhatItSent) {
  EXPECT_THROW(m_Database->transact([&] {
    m_Database->run(kInsert, {std::string("a"), std::string("1")});
    m_Database->run("DELETE FROM t WHERE k = $1", {std::string("z")});
    throw std::runtime_error("the caller's own failure");
  }),
               std::runtime_error);
  EXPECT_EQ(keys(), std::vector<std::string>());
  m_Database->transact([&] {
    m_Database->run("DELETE FROM t WHERE k = $1", {std::string("z")});
    m_Database->run(kInsert, {std::string("b"), std::string("1")});
  });
  EXPECT_EQ(keys(), std::vector<std::string>{"b"});
}

TEST_P(StoreDatabaseTest, ManyStatementsWithoutAReadAllRunInOrder) {
  // More than the pipeline sends without waiting, each depending on the one before.
  m_Database->transact([&] {
    m_Database->run(kInsert, {std::string("n"), std::string("0")});
    for (int i = 0; i < 1000; ++i) {
      m_Database->run("UPDATE t SET v = $2 WHERE k = $1 AND v = $3",
                      {std::string("n"), std::to_string(i + 1), std::to_string(i)});
    }
  });
  std::vector<Orvane::store_detail::SqlRow> rows;
  m_Database->transact([&] { rows = m_Database->query("SELECT v FROM t WHERE k = 'n'"); });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at(0), "1000");
}

TEST_P(StoreDatabaseTest, AListOfKeysFindsEachKeyAsItIsWhateverItHolds) {
  // Texts that a list must escape or carry as they are; each lookup is the same statement with
  // other values, so that one use's texts must not leak into the next.
  const std::vector<std::string> texts = {
      "plain",    "with \"quotes\"",          "back\\slash",   "tab\tand\nline",
      "\x01\x1f", "caf\xc3\xa9 \xe2\x82\xac", "[\"a\",\"b\"]", "\b\f\r\x7f"};
  m_Database->transact([&] {
    for (const std::string& text : texts) m_Database->run(kInsert, {text, std::string("1")});
    m_Database->run(kInsert, {std::string("other"), std::string("1")});
  });
  for (const std::string& lookup :
       {"SELECT k FROM t WHERE k" + m_Database->oneOf(1) + " ORDER BY k",
        "SELECT found.k FROM " + m_Database->rowsWithOneOf("t", "found", "k", 1, "") +
            " ORDER BY found.k"}) {
    for (const std::string& text : texts) {
      std::vector<Orvane::store_detail::SqlRow> rows;
      m_Database->transact([&] {
        rows = m_Database->query(lookup, {m_Database->listOf({text, "absent"})});
      });
      ASSERT_EQ(rows.size(), 1u) << lookup << ": " << text;
      EXPECT_EQ(rows[0].at(0), text);
    }
    std::vector<Orvane::store_detail::SqlRow> all;
    m_Database->transact([&] { all = m_Database->query(lookup, {m_Database->listOf(texts)}); });
    EXPECT_EQ(all.size(), texts.size()) << lookup;
    std::vector<Orvane::store_detail::SqlRow> none;
    m_Database->transact([&] { none = m_Database->query(lookup, {m_Database->listOf({})}); });
    EXPECT_TRUE(none.empty()) << lookup;
  }
}

TEST_P(StoreDatabaseTest, ALookupOfManyKeysSearchesTheIndexHoweverTheTableGrew) {
  // A table that grew in one run, without statistics since: a plan for the list as a whole
  // scans all of it once it holds a few thousand rows, so a batch's reads grew with the store.
  if (std::string(GetParam()) != "postgresql")
    GTEST_SKIP() << "SQLite searches an IN list by the index";
  std::vector<std::string> wanted;
  for (int i = 0; i < 512; ++i) wanted.push_back("v" + std::to_string(20000 - 2 * i));
  const auto planOf = [&](const std::string& rows, const std::vector<SqlParam>& params) {
    std::string plan;
    m_Database->transact([&] {
      plan.clear();
      for (const auto& row : m_Database->query("EXPLAIN SELECT found.k FROM " + rows, params)) {
        plan += row.at(0).value_or("") + "\n";
      }
    });
    return plan;
  };
  m_Database->transact([&] {
    m_Database->run("CREATE INDEX t_v ON t (v)", {});
    m_Database->run("INSERT INTO t SELECT 'k' || i, 'v' || i FROM generate_series(1, 20000) AS i",
                    {});
    // As the pending replies: a third of the rows in a partial index led by another column.
    m_Database->run(
        "CREATE TABLE p (k TEXT NOT NULL, token TEXT NOT NULL, v TEXT NOT NULL, state INTEGER)",
        {});
    m_Database->run("CREATE INDEX p_waiting ON p (token, v) WHERE state = 3", {});
    m_Database->run(
        "INSERT INTO p SELECT 'k' || i, 'MQID', 'v' || i, i % 3 + 1"
        " FROM generate_series(1, 30000) AS i",
        {});
  });
  const std::string plan =
      planOf(m_Database->rowsWithOneOf("t", "found", "v", 1, ""), {m_Database->listOf(wanted)});
  EXPECT_EQ(plan.find("Seq Scan"), std::string::npos) << plan;
  EXPECT_NE(plan.find("t_v"), std::string::npos) << plan;
  // The condition's column and the key both bound the search, not the first alone.
  const std::string partial =
      planOf(m_Database->rowsWithOneOf("p", "found", "v", 2, "state = 3 AND token = $1"),
             {std::string("MQID"), m_Database->listOf(wanted)});
  EXPECT_NE(partial.find("p_waiting"), std::string::npos) << partial;
  EXPECT_NE(partial.find("Index Cond: ((token = 'MQID'::text) AND (v = found_keys.v))"),
            std::string::npos)
      << partial;
  // Nor is a statement compiled, which the planner's figures of such a table would start.
  m_Database->transact([&] { EXPECT_EQ(m_Database->query("SHOW jit").at(0).at(0), "off"); });
}

// Takes the locks of `keys` in `database`'s transaction, each exclusive iff `exclusive`.
void lockKeys(Database& database, const std::vector<std::string>& keys, bool exclusive) {
  const std::vector<Orvane::store_detail::SqlStatement> rest =
      database.lockKeys(keys, std::vector<bool>(keys.size(), exclusive));
  if (!rest.empty()) database.queryEach(rest);
}

TEST_P(StoreDatabaseTest, AKeyLockKeepsOutTheModesItExcludesUntilItsTransactionEnds) {
  if (std::string(GetParam()) != "postgresql")
    GTEST_SKIP() << "an SQLite transaction that writes excludes every other";
  // A key's row is made by the first transaction that locks the key: that one holds it against
  // every other until it ends, whatever the mode it asked for. A key whose row was there is
  // held in its mode.
  struct Case {
    bool made;  // by the first transaction, else there before
    bool firstExclusive;
    bool secondExclusive;
    bool secondWaits;
  };
  const std::vector<Case> cases = {
      {true, false, false, true},   {true, true, false, true},  {true, false, true, true},
      {false, false, false, false}, {false, false, true, true}, {false, true, false, true},
      {false, true, true, true},
  };
  m_Database->transact([&] { m_Database->makeKeyLocks(); });
  const std::unique_ptr<Database> other =
      Orvane::store_detail::openPostgres(m_Uri, Orvane::store_detail::Access::kWrite);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Case& test = cases[c];
    // New keys before and after the one in question, whose rows the first transaction makes.
    const std::string key = "MQID=M" + std::to_string(c);
    const std::vector<std::string> keys = {"FTPID=M" + std::to_string(c), key,
                                           "TRN=T" + std::to_string(c)};
    if (!test.made) m_Database->transact([&] { lockKeys(*m_Database, {key}, false); });
    // Waits 100 ms at most for a lock.
    const auto secondLocks = [&] {
      other->transact([&] {
        other->query("SET LOCAL lock_timeout = '100ms'");
        lockKeys(*other, {key}, test.secondExclusive);
      });
    };
    m_Database->transact([&] {
      lockKeys(*m_Database, keys, test.firstExclusive);
      if (test.secondWaits) {
        try {
          secondLocks();
          ADD_FAILURE() << "case " << c << ": the second transaction did not wait";
        } catch (const Orvane::StoreError& e) {
          EXPECT_NE(std::string(e.what()).find("lock timeout"), std::string::npos)
              << "case " << c << ": " << e.what();
        }
      } else {
        EXPECT_NO_THROW(secondLocks()) << "case " << c;
      }
    });
    // Once the first ended, the second takes it.
    EXPECT_NO_THROW(secondLocks()) << "case " << c;
  }
}

// A column of names and values holds the JSON text that nlohmann writes (stores written before
// hold that text), and reads back as it was written.
TEST(StoredTextsTest, NamesAndValuesAreTheJsonObjectAJsonLibraryWritesAndReadBack) {
  const std::vector<Orvane::store_detail::Texts> cases = {
      {},
      {{"SWIFTCODE", "0"}, {"MIR", "F21BANKBEBBAXXX2222100000"}},
      {{"", ""}, {"quote\"", "back\\slash"}},
      {{"controls", std::string("\x00\x01\b\t\n\x0b\f\r\x1f\x20\x7f", 12)}},
      {{"caf\xc3\xa9", "\xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbf"}},
  };
  for (const Orvane::store_detail::Texts& texts : cases) {
    const std::string stored = Orvane::store_detail::storedTexts(texts);
    EXPECT_EQ(stored, nlohmann::json(texts).dump());
    EXPECT_EQ(Orvane::store_detail::textsStored(stored), texts) << stored;
  }
  for (const char* malformed : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    EXPECT_THROW(Orvane::store_detail::storedTexts({{"NAME", malformed}}), Orvane::StoreError);
    EXPECT_THROW(Orvane::store_detail::storedTexts({{malformed, "v"}}), Orvane::StoreError);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreDatabaseTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
