// The feedback store's rules, on both backends: every case runs on a new SQLite file and on a
// new schema of a PostgreSQL server that this test starts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PostgresServer.h"
#include "RoutingMessageEvaluator.h"
#include "TemporaryFolder.h"
#include "store/FeedbackStore.h"

namespace {

using Orvane::Conflict;
using Orvane::EventResult;
using Orvane::FeedbackStore;
using Orvane::Outcome;
using Orvane::Reply;
using Orvane::SentMessage;
using Orvane::StoreEvent;
using Orvane::StoreStatus;
using Texts = std::map<std::string, std::string>;
using Tokens = RoutingMessageEvaluator;

const char* const kHeader = "F21BANKBEBBAXXX2222123456";  // a network ACK's basic header
const char* const kMir = "BANKBEBBAXXX2222123456";        // the MIR key it gives
const char* const kIssuer = "BANKBEBB";

SentMessage sent(const std::string& mqid, const std::string& trn = "TRN1",
                 const std::string& issuer = kIssuer, const std::string& correlid = "") {
  SentMessage message;
  message.mqid = mqid;
  message.correlid = correlid.empty() ? mqid : correlid;
  message.trn = trn;
  message.issuer = issuer;
  message.file = "sent " + mqid;
  return message;
}

// A reply named `file`, its identity the file's name (the cases name each reply once).
Reply reply(const std::string& file, const std::string& token, const std::string& id,
            const Texts& fields, const Texts& conditions = {}) {
  Reply made;
  made.file = file;
  made.identity = "identity of " + file;
  made.code = RoutingAggregationCode(token, id);
  for (const auto& field : fields) made.code.addAggregationField(field.first, field.second);
  for (const auto& condition : conditions) {
    made.code.addAggregationCondition(condition.first, condition.second);
  }
  return made;
}

// The replies of a payment's day, as the plugin's codes have them.
Reply networkAck(const std::string& mqid, const std::string& file = "ack.xml") {
  return reply(
      file, Tokens::AGGREGATIONTOKEN_MQID, mqid,
      {{Tokens::AGGREGATIONTOKEN_SWIFTCODE, "0"}, {Tokens::AGGREGATIONTOKEN_MIR, kHeader}});
}
Reply networkNack(const std::string& mqid, const std::string& file = "nack.xml") {
  return reply(
      file, Tokens::AGGREGATIONTOKEN_MQID, mqid,
      {{Tokens::AGGREGATIONTOKEN_SWIFTCODE, "T27"}, {Tokens::AGGREGATIONTOKEN_MIR, kHeader}});
}
Reply finReply(const std::string& file, const std::string& tfdCode) {
  return reply(file, Tokens::AGGREGATIONTOKEN_MIR, kMir,
               {{Tokens::AGGREGATIONTOKEN_TFDCODE, tfdCode}},
               {{Tokens::AGGREGATIONTOKEN_TFDCODE + " IS NULL", ""}});
}

struct Step {
  StoreEvent event;
  Outcome outcome;
  std::optional<std::string> original;
  Texts fields;                             // written by the event
  std::vector<std::string> conflicts = {};  // "NAME kept->refused", a key's name prefixed "key "
};

struct ExpectedOriginal {
  std::string mqid;
  std::optional<std::string> mir;
  std::string state;
  Texts fields;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<ExpectedOriginal> originals;
  std::vector<std::string> unresolved;  // "pending FILE" or "ambiguous FILE"
  // False where the order decides by design: which of two values is first, or whether a
  // second original arrived before the reply that it makes ambiguous.
  bool anyOrder = true;
};

const Texts kAcked = {{Tokens::AGGREGATIONTOKEN_SWIFTCODE, "0"},
                      {Tokens::AGGREGATIONTOKEN_MIR, kHeader}};
Texts with(Texts texts, const std::string& name, const std::string& value) {
  texts[name] = value;
  return texts;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"network ACK, then MT 012 by the MIR the ACK supplied",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {networkAck("M1"), Outcome::kMatched, "M1", kAcked},
        {finReply("012.xml", "ACK"), Outcome::kMatched, "M1", {{"TFDCODE", "ACK"}}}},
       {{"M1", kMir, "delivered", with(kAcked, "TFDCODE", "ACK")}},
       {}},
      {"MT 012 before the network ACK waits for its MIR",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {finReply("012.xml", "ACK"), Outcome::kPending, std::nullopt, {}},
        {networkAck("M1"), Outcome::kMatched, "M1", kAcked}},
       {{"M1", kMir, "delivered", with(kAcked, "TFDCODE", "ACK")}},
       {}},
      {"replies before their original wait for its registration, in a chain",
       {{finReply("012.xml", "ACK"), Outcome::kPending, std::nullopt, {}},
        {networkAck("M1"), Outcome::kPending, std::nullopt, {}},
        {sent("M1"), Outcome::kRegistered, "M1", {}}},
       {{"M1", kMir, "delivered", with(kAcked, "TFDCODE", "ACK")}},
       {}},
      {"NACK with its code: rejected",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {networkNack("M1"), Outcome::kMatched, "M1", with(kAcked, "SWIFTCODE", "T27")}},
       {{"M1", kMir, "rejected", with(kAcked, "SWIFTCODE", "T27")}},
       {}},
      {"MT 019 after the ACK: aborted; a later MT 012 fails TFDCODE IS NULL and waits",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {networkAck("M1"), Outcome::kMatched, "M1", kAcked},
        {finReply("019.xml", "07"), Outcome::kMatched, "M1", {{"TFDCODE", "07"}}},
        {finReply("012.xml", "ACK"), Outcome::kPending, std::nullopt, {}}},
       {{"M1", kMir, "aborted", with(kAcked, "TFDCODE", "07")}},
       {"pending 012.xml"},
       false},
      {"a reply whose original was never sent stays pending",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {networkAck("M9", "stray.xml"), Outcome::kPending, std::nullopt, {}}},
       {{"M1", std::nullopt, "sent", {}}},
       {"pending stray.xml"}},
      {"the same reply twice, the same original twice: no-ops",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {networkAck("M1"), Outcome::kMatched, "M1", kAcked},
        {networkAck("M1"), Outcome::kDuplicate, "M1", {}},
        {sent("M1"), Outcome::kDuplicate, "M1", {}},
        {networkAck("M9", "stray.xml"), Outcome::kPending, std::nullopt, {}},
        {networkAck("M9", "stray.xml"), Outcome::kDuplicate, std::nullopt, {}}},
       {{"M1", kMir, "acknowledged", kAcked}},
       {"pending stray.xml"}},
      {"an original registered again with other keys keeps the first",
       {{sent("M1", "TRN1"), Outcome::kRegistered, "M1", {}},
        {sent("M1", "TRN2", kIssuer, "C1"),
         Outcome::kDuplicate,
         "M1",
         {},
         {"key FTPID M1->C1", "key TRN TRN1->TRN2"}}},
       {{"M1", std::nullopt, "sent", {}}},
       {},
       false},
      {"a field already set keeps its first value and records the conflict",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {networkAck("M1"), Outcome::kMatched, "M1", kAcked},
        {networkNack("M1"), Outcome::kMatched, "M1", {}, {"SWIFTCODE 0->T27"}}},
       {{"M1", kMir, "acknowledged", kAcked}},
       {},
       false},
      {"two originals with one TRN: ambiguous, neither changed",
       {{sent("M1", "REF"), Outcome::kRegistered, "M1", {}},
        {sent("M2", "REF"), Outcome::kRegistered, "M2", {}},
        {reply("trn.xml", "TRN", "REF", {{"SWIFTCODE", "0"}}),
         Outcome::kAmbiguous,
         std::nullopt,
         {}}},
       {{"M1", std::nullopt, "sent", {}}, {"M2", std::nullopt, "sent", {}}},
       {"ambiguous trn.xml"},
       false},
      {"the ISSUER condition picks one of the originals with that TRN",
       {{sent("M1", "REF", "BANKBEBB"), Outcome::kRegistered, "M1", {}},
        {sent("M2", "REF", "OTHRDEFF"), Outcome::kRegistered, "M2", {}},
        {reply("trn.xml", "TRN", "REF", {{"SWIFTCODE", "T27"}},
               {{"ISSUER", "OTHRDEFF"}, {"SWIFTCODE IS NULL", ""}}),
         Outcome::kMatched,
         "M2",
         {{"SWIFTCODE", "T27"}}}},
       {{"M1", std::nullopt, "sent", {}}, {"M2", std::nullopt, "rejected", {{"SWIFTCODE", "T27"}}}},
       {}},
      {"an SAA acknowledgement by the correlation id",
       {{sent("M1", "TRN1", kIssuer, "C-7"), Outcome::kRegistered, "M1", {}},
        {reply("saa.xml", "FTPID", "C-7", {{"MQID", "AMQ-7"}, {"SAACODE", "2"}}),
         Outcome::kMatched,
         "M1",
         {{"MQID", "AMQ-7"}, {"SAACODE", "2"}}}},
       {{"M1", std::nullopt, "sent", {{"MQID", "AMQ-7"}, {"SAACODE", "2"}}}},
       {}},
      {"an empty id, or a token that names no key, finds nothing",
       {{sent("M1", ""), Outcome::kRegistered, "M1", {}},
        {reply("empty.xml", "TRN", "", {{"SWIFTCODE", "0"}}), Outcome::kPending, std::nullopt, {}},
        {reply("other.xml", "CORRELID", "M1", {{"SWIFTCODE", "0"}}),
         Outcome::kPending,
         std::nullopt,
         {}}},
       {{"M1", std::nullopt, "sent", {}}},
       {"pending empty.xml", "pending other.xml"}},
      {"a MIR field that is no service-21 header gives no MIR key",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {reply("ack.xml", "MQID", "M1", {{"MIR", "F01BANKBEBBAXXX2222123456"}}),
         Outcome::kMatched,
         "M1",
         {{"MIR", "F01BANKBEBBAXXX2222123456"}}},
        {finReply("012.xml", "ACK"), Outcome::kPending, std::nullopt, {}}},
       {{"M1", std::nullopt, "sent", {{"MIR", "F01BANKBEBBAXXX2222123456"}}}},
       {"pending 012.xml"}},
  };
  return table;
}

std::string described(const Conflict& conflict) {
  return (conflict.key ? "key " : "") + conflict.name + " " + conflict.kept + "->" +
         conflict.refused;
}

// Each backend: a fresh store per call.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string freshLocation() = 0;
};

class SqliteBackend : public Backend {
 public:
  std::string freshLocation() override {
    return (m_Folder.path() / ("store-" + std::to_string(++m_Count) + ".db")).string();
  }

 private:
  testsupport::TemporaryFolder m_Folder{"orvane-store"};
  int m_Count = 0;
};

class PostgresBackend : public Backend {
 public:
  std::string freshLocation() override {
    return m_Server.freshSchema("case" + std::to_string(++m_Count));
  }

 private:
  testsupport::PostgresServer m_Server;
  int m_Count = 0;
};

// One of each, for the whole run: PostgreSQL starts once, on first use.
Backend& backend(const std::string& name) {
  static std::unique_ptr<Backend> sqlite;
  static std::unique_ptr<Backend> postgres;
  std::unique_ptr<Backend>& chosen = name == "sqlite" ? sqlite : postgres;
  if (!chosen) {
    if (name == "sqlite") {
      chosen = std::make_unique<SqliteBackend>();
    } else {
      chosen = std::make_unique<PostgresBackend>();
    }
  }
  return *chosen;
}

class FeedbackStoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  std::string freshLocation() { return backend(GetParam()).freshLocation(); }
};

void expectStatus(const StoreStatus& status, const Case& c) {
  std::vector<ExpectedOriginal> originals;
  for (const auto& original : status.originals) {
    originals.push_back(
        {original.mqid, original.mir, Orvane::stateName(original.state), original.fields});
  }
  ASSERT_EQ(originals.size(), c.originals.size()) << c.name;
  for (std::size_t i = 0; i < originals.size(); ++i) {
    EXPECT_EQ(originals[i].mqid, c.originals[i].mqid) << c.name;
    EXPECT_EQ(originals[i].mir, c.originals[i].mir) << c.name;
    EXPECT_EQ(originals[i].state, c.originals[i].state) << c.name;
    EXPECT_EQ(originals[i].fields, c.originals[i].fields) << c.name;
  }
  std::vector<std::string> unresolved;
  for (const auto& reply : status.unresolved) {
    unresolved.push_back(std::string(Orvane::outcomeName(reply.outcome)) + " " + reply.file);
  }
  EXPECT_EQ(unresolved, c.unresolved) << c.name;
}

TEST_P(FeedbackStoreTest, EveryCaseGivesItsOutcomesAndItsStatus) {
  for (const Case& c : cases()) {
    const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(freshLocation());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const std::vector<EventResult> results = store->apply({step.event});
      ASSERT_EQ(results.size(), 1u);
      const EventResult& result = results.front();
      const std::string where = std::string(c.name) + ", step " + std::to_string(i + 1);
      EXPECT_EQ(Orvane::outcomeName(result.outcome), Orvane::outcomeName(step.outcome)) << where;
      EXPECT_EQ(result.original, step.original) << where;
      EXPECT_EQ(result.fields, step.fields) << where;
      std::vector<std::string> conflicts;
      for (const Conflict& conflict : result.conflicts) conflicts.push_back(described(conflict));
      EXPECT_EQ(conflicts, step.conflicts) << where;
    }
    expectStatus(store->status(), c);
  }
}

// Every order of a case's events ends in its status, whatever the outcomes on the way.
TEST_P(FeedbackStoreTest, AnyArrivalOrderGivesTheSameStatus) {
  std::mt19937 random(15);
  for (const Case& c : cases()) {
    if (!c.anyOrder) continue;
    std::vector<StoreEvent> events;
    for (const Step& step : c.steps) events.push_back(step.event);
    for (int round = 0; round < 3; ++round) {
      std::shuffle(events.begin(), events.end(), random);
      const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(freshLocation());
      for (const StoreEvent& event : events) store->apply({event});
      expectStatus(store->status(), c);
    }
  }
}

// A batch is one transaction: all its events, or none.
TEST_P(FeedbackStoreTest, ABatchThatFailsLeavesNothingApplied) {
  const std::string location = freshLocation();
  const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(location);
  Reply bad = networkAck("M1", std::string("bad\0name.xml", 12));
  EXPECT_THROW(store->apply({sent("M1"), networkAck("M1"), bad}), Orvane::StoreError);
  EXPECT_TRUE(store->status().originals.empty());
  const std::vector<EventResult> results = store->apply({sent("M1"), networkAck("M1")});
  EXPECT_EQ(results.at(1).outcome, Outcome::kMatched);
}

// What one process applied, another finds, with the history of every application.
TEST_P(FeedbackStoreTest, AReopenedStoreHoldsTheStateAndTheHistory) {
  const std::string location = freshLocation();
  FeedbackStore::open(location)->apply(
      {finReply("012.xml", "ACK"), sent("M1"), networkAck("M1"), networkNack("M1")});
  const std::unique_ptr<FeedbackStore> store =
      FeedbackStore::open(location, FeedbackStore::Opening::kExisting);
  const StoreStatus status = store->status();
  ASSERT_EQ(status.originals.size(), 1u);
  EXPECT_EQ(status.originals[0].state, Orvane::State::kDelivered);
  EXPECT_TRUE(status.unresolved.empty());
  const auto entries = store->history("M1");
  ASSERT_TRUE(entries);
  std::vector<std::string> history;
  for (const Orvane::HistoryEntry& entry : *entries) {
    std::string line = entry.file + " " + Orvane::outcomeName(entry.outcome);
    for (const auto& field : entry.fields) line += " " + field.first + "=" + field.second;
    for (const Conflict& conflict : entry.conflicts) line += " !" + described(conflict);
    history.push_back(line);
  }
  EXPECT_EQ(history, (std::vector<std::string>{
                         "sent M1 registered",
                         "ack.xml matched MIR=" + std::string(kHeader) + " SWIFTCODE=0",
                         "012.xml matched TFDCODE=ACK", "nack.xml matched !SWIFTCODE 0->T27"}));
  EXPECT_FALSE(store->history("M9"));
}

// Several processes applying the same events, each in its own order and one event per
// transaction, end as one process applying them once: every reply matched once, no update lost.
TEST_P(FeedbackStoreTest, ConcurrentProcessesEndAsOneProcessInOrder) {
  const int kPayments = 40;
  const int kProcesses = 4;
  std::vector<StoreEvent> events;
  for (int i = 0; i < kPayments; ++i) {
    const std::string mqid = "M" + std::to_string(i);
    const std::string number = std::to_string(100000 + i);
    const std::string header = "F21BANKBEBBAXXX2222" + number;
    const std::string mir = "BANKBEBBAXXX2222" + number;
    events.push_back(sent(mqid, "TRN" + std::to_string(i)));
    events.push_back(reply("ack" + number, "MQID", mqid, {{"SWIFTCODE", "0"}, {"MIR", header}}));
    events.push_back(
        reply("012-" + number, "MIR", mir, {{"TFDCODE", "ACK"}}, {{"TFDCODE IS NULL", ""}}));
  }
  const std::string serial = freshLocation();
  FeedbackStore::open(serial)->apply(events);
  const std::string shared = freshLocation();
  FeedbackStore::open(shared);  // the schema, before the race
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      int code = 0;
      try {
        std::vector<StoreEvent> mine = events;
        std::shuffle(mine.begin(), mine.end(), std::mt19937(p));
        const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(shared);
        for (const StoreEvent& event : mine) store->apply({event});
      } catch (const std::exception& e) {
        fprintf(stderr, "child %d: %s\n", p, e.what());
        code = 1;
      }
      _exit(code);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::unique_ptr<FeedbackStore> expected = FeedbackStore::open(serial);
  const std::unique_ptr<FeedbackStore> actual = FeedbackStore::open(shared);
  const StoreStatus want = expected->status();
  const StoreStatus got = actual->status();
  ASSERT_EQ(got.originals.size(), want.originals.size());
  for (std::size_t i = 0; i < want.originals.size(); ++i) {
    EXPECT_EQ(got.originals[i].mqid, want.originals[i].mqid);
    EXPECT_EQ(got.originals[i].fields, want.originals[i].fields);
    EXPECT_EQ(got.originals[i].state, Orvane::State::kDelivered);
    // Its registration and the two replies.
    EXPECT_EQ(actual->history(got.originals[i].mqid)->size(), 3u) << got.originals[i].mqid;
  }
  EXPECT_TRUE(got.unresolved.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, FeedbackStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// SQLite only: what a file that is no store, or a store of a newer schema, gives.
TEST(FeedbackStoreFileTest, RefusesAMissingStoreAndANewerSchema) {
  SqliteBackend files;
  const std::string absent = files.freshLocation();
  EXPECT_THROW(FeedbackStore::open(absent, FeedbackStore::Opening::kExisting), Orvane::StoreError);
  EXPECT_FALSE(std::filesystem::exists(absent));

  const std::string newer = files.freshLocation();
  FeedbackStore::open(newer);
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(newer.c_str(), &connection), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(connection, "UPDATE feedback_schema SET version = 3", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(connection);
  try {
    FeedbackStore::open(newer);
    ADD_FAILURE() << "opened a store of schema version 3";
  } catch (const Orvane::StoreError& e) {
    EXPECT_STREQ(e.what(), "the store's schema is version 3; this program uses version 2");
  }
}

TEST(StateTest, TheFirstRuleThatHoldsNamesTheState) {
  const std::vector<std::pair<Texts, std::string>> table = {
      {{}, "sent"},
      {{{"SWIFTCODE", ""}}, "sent"},
      {{{"SWIFTCODE", "0"}}, "acknowledged"},
      {{{"SWIFTCODE", "T27"}}, "rejected"},
      {{{"SWIFTCODE", "0"}, {"TFDCODE", "ACK"}}, "delivered"},
      {{{"SWIFTCODE", "T27"}, {"TFDCODE", "ACK"}}, "delivered"},
      {{{"SWIFTCODE", "0"}, {"TFDCODE", "07"}}, "aborted"},
      {{{"SWIFTCODE", "0"}, {"TFDCODE", ""}}, "acknowledged"},
      {{{"TFDCODE", "ack"}}, "aborted"},
  };
  for (const auto& row : table)
    EXPECT_EQ(Orvane::stateName(Orvane::stateOf(row.first)), row.second);
}

TEST(ReplyIdentityTest, EqualForEqualRepliesAndDifferentOtherwise) {
  const auto identity = [](const std::string& bytes, const std::string& token,
                           const std::string& id, const Texts& fields) {
    RoutingAggregationCode feedback(token, id);
    for (const auto& field : fields) feedback.addAggregationField(field.first, field.second);
    return Orvane::replyIdentity(bytes, feedback);
  };
  const std::string base = identity("<a/>", "MQID", "M1", {{"MQCODE", "0"}});
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(base, identity("<a/>", "MQID", "M1", {{"MQCODE", "0"}}));
  EXPECT_NE(base, identity("<a />", "MQID", "M1", {{"MQCODE", "0"}}));
  EXPECT_NE(base, identity("<a/>", "FTPID", "M1", {{"MQCODE", "0"}}));
  EXPECT_NE(base, identity("<a/>", "MQID", "M2", {{"MQCODE", "0"}}));
  EXPECT_NE(base, identity("<a/>", "MQID", "M1", {{"MQCODE", "1"}}));
  EXPECT_NE(base, identity("<a/>", "MQID", "M1", {}));
  // Texts are framed: moving a character from one to the next changes the identity.
  EXPECT_NE(identity("<a/>M", "QID", "M1", {}), identity("<a/>", "MQID", "M1", {}));
}

}  // namespace
