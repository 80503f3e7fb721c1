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

#include "Database.h"
#include "PostgresServer.h"
#include "Retry.h"
#include "RoutingMessageEvaluator.h"
#include "StoreImpl.h"
#include "TemporaryFolder.h"
#include "store/EventLimits.h"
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
// A NACK whose tag 405 is missing: the plugin's code has an empty SWIFTCODE.
Reply nackWithoutCode(const std::string& mqid, const std::string& file = "nack0.xml") {
  Reply made =
      reply(file, Tokens::AGGREGATIONTOKEN_MQID, mqid,
            {{Tokens::AGGREGATIONTOKEN_SWIFTCODE, ""}, {Tokens::AGGREGATIONTOKEN_MIR, kHeader}});
  made.nack = true;
  return made;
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
      {"an MT 019 without abort reason writes no TFDCODE: a later MT 012 is applied",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {networkAck("M1"), Outcome::kMatched, "M1", kAcked},
        {finReply("019.xml", ""), Outcome::kMatched, "M1", {}},
        {finReply("012.xml", "ACK"), Outcome::kMatched, "M1", {{"TFDCODE", "ACK"}}}},
       {{"M1", kMir, "delivered", with(kAcked, "TFDCODE", "ACK")}},
       {},
       // After the MT 012 the MT 019 finds TFDCODE set and waits.
       false},
      {"a NACK without error code rejects its original",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {nackWithoutCode("M1"), Outcome::kMatched, "M1", {{"MIR", kHeader}}}},
       {{"M1", kMir, "rejected", {{"MIR", kHeader}}}},
       {}},
      {"a NACK without code nor MIR rejects its original all the same",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {[] {
           Reply bare = reply("nack1.xml", "MQID", "M1", {{"SWIFTCODE", ""}});
           bare.nack = true;
           return bare;
         }(),
         Outcome::kMatched,
         "M1",
         {}}},
       {{"M1", std::nullopt, "rejected", {}}},
       {}},
      {"an original without TRN keeps its issuer and correlation id as keys",
       {{sent("M1", "", kIssuer, "C-1"), Outcome::kRegistered, "M1", {}},
        {reply("saa.xml", "FTPID", "C-1", {{"SAACODE", "2"}}, {{"ISSUER", kIssuer}}),
         Outcome::kMatched,
         "M1",
         {{"SAACODE", "2"}}}},
       {{"M1", std::nullopt, "sent", {{"SAACODE", "2"}}}},
       {}},
      {"an ACK after a NACK without code is refused: the NACK stays",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {nackWithoutCode("M1"), Outcome::kMatched, "M1", {{"MIR", kHeader}}},
        {networkAck("M1"), Outcome::kMatched, "M1", {}, {"SWIFTCODE ->0"}}},
       {{"M1", kMir, "rejected", {{"MIR", kHeader}}}},
       {},
       false},
      {"a NACK without code after an ACK is refused: the ACK stays",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {networkAck("M1"), Outcome::kMatched, "M1", kAcked},
        {nackWithoutCode("M1"), Outcome::kMatched, "M1", {}, {"SWIFTCODE 0->"}}},
       {{"M1", kMir, "acknowledged", kAcked}},
       {},
       false},
      {"an ambiguous reply is not retried when one of its originals changes",
       {{sent("M1", "REF"), Outcome::kRegistered, "M1", {}},
        {sent("M2", "REF"), Outcome::kRegistered, "M2", {}},
        {reply("trn.xml", "TRN", "REF", {{"SWIFTCODE", "0"}}, {{"SWIFTCODE IS NULL", ""}}),
         Outcome::kAmbiguous,
         std::nullopt,
         {}},
        {networkAck("M1"), Outcome::kMatched, "M1", kAcked}},
       {{"M1", kMir, "acknowledged", kAcked}, {"M2", std::nullopt, "sent", {}}},
       {"ambiguous trn.xml"},
       false},
      {"a condition on an empty text holds where the key or field is absent",
       {{sent("M1"), Outcome::kRegistered, "M1", {}},
        {reply("saa.xml", "MQID", "M1", {{"SAACODE", "2"}}, {{"TFDCODE", ""}}),
         Outcome::kMatched,
         "M1",
         {{"SAACODE", "2"}}},
        {reply("late.xml", "MQID", "M1", {{"MQCODE", "1"}}, {{"SAACODE", ""}}),
         Outcome::kPending,
         std::nullopt,
         {}}},
       {{"M1", std::nullopt, "sent", {{"SAACODE", "2"}}}},
       {"pending late.xml"},
       false},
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

void expectStep(const EventResult& result, const Step& step, const std::string& where) {
  EXPECT_EQ(Orvane::outcomeName(result.outcome), Orvane::outcomeName(step.outcome)) << where;
  EXPECT_EQ(result.original, step.original) << where;
  EXPECT_EQ(result.fields, step.fields) << where;
  std::vector<std::string> conflicts;
  for (const Conflict& conflict : result.conflicts) conflicts.push_back(described(conflict));
  EXPECT_EQ(conflicts, step.conflicts) << where;
}

TEST_P(FeedbackStoreTest, EveryCaseGivesItsOutcomesAndItsStatus) {
  for (const Case& c : cases()) {
    const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(freshLocation());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const std::vector<EventResult> results = store->apply({step.event});
      ASSERT_EQ(results.size(), 1u);
      expectStep(results.front(), step, std::string(c.name) + ", step " + std::to_string(i + 1));
    }
    expectStatus(store->status(), c);
  }
}

// A batch is read and applied as a whole: each event sees what the events before it in the
// batch did, as it sees what earlier batches stored. Every case in two batches, split at each
// step (the first batch empty: the whole case in one), gives the outcomes of one at a time.
TEST_P(FeedbackStoreTest, BatchesGiveTheOutcomesOfOneEventAtATime) {
  for (const Case& c : cases()) {
    for (std::size_t split = 0; split < c.steps.size(); ++split) {
      const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(freshLocation());
      std::vector<EventResult> results;
      for (const auto& part :
           {std::make_pair(std::size_t{0}, split), std::make_pair(split, c.steps.size())}) {
        std::vector<StoreEvent> batch;
        for (std::size_t i = part.first; i < part.second; ++i) batch.push_back(c.steps[i].event);
        if (batch.empty()) continue;
        for (EventResult& result : store->apply(batch)) results.push_back(std::move(result));
      }
      ASSERT_EQ(results.size(), c.steps.size()) << c.name;
      for (std::size_t i = 0; i < c.steps.size(); ++i) {
        expectStep(results[i], c.steps[i],
                   std::string(c.name) + ", split at " + std::to_string(split) + ", step " +
                       std::to_string(i + 1));
      }
      expectStatus(store->status(), c);
    }
  }
}

// A case's events in one batch, one transaction, give the same outcomes and status as one
// batch each: what an event finds does not depend on whether the one before it was committed.
TEST_P(FeedbackStoreTest, EveryCaseGivesTheSameInOneBatch) {
  for (const Case& c : cases()) {
    const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(freshLocation());
    std::vector<StoreEvent> events;
    for (const Step& step : c.steps) events.push_back(step.event);
    const std::vector<EventResult> results = store->apply(events);
    ASSERT_EQ(results.size(), c.steps.size()) << c.name;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      expectStep(results[i], c.steps[i], std::string(c.name) + ", step " + std::to_string(i + 1));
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
    // Three orders of one batch each event, and two of all events in one batch.
    for (int round = 0; round < 5; ++round) {
      std::shuffle(events.begin(), events.end(), random);
      const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(freshLocation());
      if (round < 3) {
        for (const StoreEvent& event : events) store->apply({event});
      } else {
        store->apply(events);
      }
      expectStatus(store->status(), c);
    }
  }
}

// A random day of a few payments: registrations (some sharing a TRN), network ACKs and NACKs
// (some without code), MT 012 and 019 by MIR, replies by TRN with conditions, and some events
// again, in any order.
std::vector<StoreEvent> randomDay(std::mt19937& random) {
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<StoreEvent> events;
  const int payments = 2 + pick(4);
  for (int e = 0, count = 8 + pick(20); e < count; ++e) {
    const int i = pick(payments);
    const std::string mqid = "M" + std::to_string(i);
    const std::string number = std::to_string(100000 + i);
    const std::string header = "F21BANKBEBBAXXX2222" + number;
    const std::string file = std::to_string(e) + ".xml";
    switch (pick(9)) {
      case 0:
      case 1:
      case 7:
        events.push_back(sent(mqid, "TRN" + std::to_string(i % 2), i % 3 ? kIssuer : "OTHRDEFF"));
        break;
      case 2:
        events.push_back(reply(file, "MQID", mqid, {{"SWIFTCODE", "0"}, {"MIR", header}}));
        break;
      case 3: {
        Reply nack =
            reply(file, "MQID", mqid, {{"SWIFTCODE", pick(2) ? "T27" : ""}, {"MIR", header}});
        nack.nack = true;
        events.push_back(nack);
        break;
      }
      case 4:
        events.push_back(reply(file, "MIR", "BANKBEBBAXXX2222" + number,
                               {{"TFDCODE", pick(2) ? "ACK" : "07"}}, {{"TFDCODE IS NULL", ""}}));
        break;
      case 5:
        events.push_back(reply(file, "TRN", "TRN" + std::to_string(i % 2), {{"SAACODE", "2"}},
                               pick(2) ? Texts{{"ISSUER", kIssuer}} : Texts{{"SAACODE", ""}}));
        break;
      default:
        // An event again: the same registration or the same reply.
        if (!events.empty()) events.push_back(events[random() % events.size()]);
        break;
    }
  }
  return events;
}

// What a store holds, as text: each original with its state, fields and history, each
// unresolved reply.
std::string storeText(FeedbackStore& store) {
  std::string text;
  const StoreStatus status = store.status();
  for (const auto& original : status.originals) {
    text += original.mqid + " " + Orvane::stateName(original.state) +
            " mir=" + original.mir.value_or("-");
    for (const auto& field : original.fields) text += " " + field.first + "=" + field.second;
    const std::vector<Orvane::HistoryEntry> history = store.history(original.mqid).value();
    for (const auto& entry : history) {
      text += "\n  " + entry.file + " " + Orvane::outcomeName(entry.outcome);
      for (const auto& field : entry.fields) text += " " + field.first + "=" + field.second;
      for (const Conflict& conflict : entry.conflicts) text += " !" + described(conflict);
    }
    text += "\n";
  }
  for (const auto& reply : status.unresolved) {
    text += std::string(Orvane::outcomeName(reply.outcome)) + " " + reply.file;
    for (const std::string& candidate : reply.candidates) text += " " + candidate;
    text += "\n";
  }
  return text;
}

std::string resultText(const EventResult& result) {
  std::string text =
      std::string(Orvane::outcomeName(result.outcome)) + " " + result.original.value_or("-");
  for (const auto& field : result.fields) text += " " + field.first + "=" + field.second;
  for (const Conflict& conflict : result.conflicts) text += " !" + described(conflict);
  for (const auto& resolved : result.resolved) text += " resolves " + resolved.file;
  return text;
}

// A case's events applied again, as a journal replayed after a crash: each is a duplicate that
// writes, refuses and resolves nothing, and the store (states, fields, history, conflicts) stays
// as the first pass left it. Again in a batch of its own, and again within the batch that
// applied them first.
TEST_P(FeedbackStoreTest, EveryCaseAppliedAgainChangesNothing) {
  const auto expectDuplicates = [](const std::vector<EventResult>& results, std::size_t from,
                                   const std::string& where) {
    for (std::size_t i = from; i < results.size(); ++i) {
      const std::string step = where + ", step " + std::to_string(i + 1);
      EXPECT_EQ(Orvane::outcomeName(results[i].outcome), std::string("duplicate")) << step;
      EXPECT_TRUE(results[i].fields.empty()) << step;
      EXPECT_TRUE(results[i].conflicts.empty()) << step;
      EXPECT_TRUE(results[i].resolved.empty()) << step;
    }
  };
  for (const Case& c : cases()) {
    std::vector<StoreEvent> events;
    for (const Step& step : c.steps) events.push_back(step.event);
    const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(freshLocation());
    for (const StoreEvent& event : events) store->apply({event});
    const std::string once = storeText(*store);
    expectDuplicates(store->apply(events), 0, std::string(c.name) + ", again");
    EXPECT_EQ(storeText(*store), once) << c.name;
    expectStatus(store->status(), c);

    std::vector<StoreEvent> twice = events;
    twice.insert(twice.end(), events.begin(), events.end());
    const std::unique_ptr<FeedbackStore> batched = FeedbackStore::open(freshLocation());
    const std::vector<EventResult> results = batched->apply(twice);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      expectStep(results[i], c.steps[i], std::string(c.name) + ", step " + std::to_string(i + 1));
    }
    expectDuplicates(results, c.steps.size(), std::string(c.name) + ", twice in one batch");
    EXPECT_EQ(storeText(*batched), once) << c.name;
  }
}

// The same events in batches of any size give the same results and the same store as one
// event a batch: a batch sees what its own earlier events did.
TEST_P(FeedbackStoreTest, BatchesOfAnySizeGiveTheSameStore) {
  std::mt19937 random(22);
  for (int day = 0; day < 16; ++day) {
    const std::vector<StoreEvent> events = randomDay(random);
    std::vector<std::string> expected;
    const std::unique_ptr<FeedbackStore> single = FeedbackStore::open(freshLocation());
    for (const StoreEvent& event : events)
      expected.push_back(resultText(single->apply({event})[0]));
    const std::string expectedStore = storeText(*single);
    for (int split = 0; split < 2; ++split) {
      const std::unique_ptr<FeedbackStore> batched = FeedbackStore::open(freshLocation());
      std::vector<std::string> got;
      for (std::size_t start = 0; start < events.size();) {
        // One batch of everything, or batches of 1 to 6 events.
        const std::size_t size = split == 0 ? events.size() : 1 + random() % 6;
        const std::vector<StoreEvent> batch(
            events.begin() + static_cast<std::ptrdiff_t>(start),
            events.begin() + static_cast<std::ptrdiff_t>(std::min(events.size(), start + size)));
        for (const EventResult& result : batched->apply(batch)) got.push_back(resultText(result));
        start += batch.size();
      }
      EXPECT_EQ(got, expected) << "day " << day << ", split " << split;
      EXPECT_EQ(storeText(*batched), expectedStore) << "day " << day << ", split " << split;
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

// However many keys one transaction locks, it fits a server of default settings (PostgreSQL's
// lock table holds 64 entries a connection): each network ACK of 5,000 arrives before its
// original and waits under the key it names, and the registration resolves it.
TEST_P(FeedbackStoreTest, OneBatchOfTenThousandEventsIsApplied) {
  const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(freshLocation());
  constexpr int kPayments = 5000;
  std::vector<StoreEvent> events;
  for (int payment = 0; payment < kPayments; ++payment) {
    const std::string mqid = "M" + std::to_string(payment);
    events.push_back(reply("ack " + mqid, Tokens::AGGREGATIONTOKEN_MQID, mqid,
                           {{Tokens::AGGREGATIONTOKEN_SWIFTCODE, "0"}}));
    events.push_back(sent(mqid, "TRN" + std::to_string(payment)));
  }
  const std::vector<EventResult> results = store->apply(events);
  ASSERT_EQ(results.size(), events.size());
  for (std::size_t event = 0; event < results.size(); event += 2) {
    EXPECT_EQ(results[event].outcome, Outcome::kPending) << event;
    EXPECT_EQ(results[event + 1].outcome, Outcome::kRegistered) << event;
    EXPECT_EQ(results[event + 1].resolved.size(), 1u) << event;
  }
  const StoreStatus status = store->status();
  EXPECT_EQ(status.originals.size(), static_cast<std::size_t>(kPayments));
  EXPECT_TRUE(std::all_of(status.originals.begin(), status.originals.end(),
                          [](const Orvane::OriginalStatus& original) {
                            return original.state == Orvane::State::kAcknowledged;
                          }));
  EXPECT_TRUE(status.unresolved.empty());
}

// What one process applied, another finds, with the history of every application.
TEST_P(FeedbackStoreTest, AReopenedStoreHoldsTheStateAndTheHistory) {
  const std::string location = freshLocation();
  FeedbackStore::open(location)->apply({finReply("012.xml", "ACK"), sent("M1"), networkAck("M1"),
                                        networkNack("M1"), sent("M1", "TRN2")});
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
                         "012.xml matched TFDCODE=ACK", "nack.xml matched !SWIFTCODE 0->T27",
                         "sent M1 duplicate !key TRN TRN1->TRN2"}));
  EXPECT_FALSE(store->history("M9"));
}

// Several processes applying the same events, each in its own order and in batches of 1 to
// `largestBatch` events a transaction, end as one process applying them once: every reply
// matched once, no update lost, no reply left waiting for an original registered meanwhile.
void expectConcurrentProcessesEndAsOne(const std::string& serial, const std::string& shared,
                                       std::size_t largestBatch) {
  const int kPayments = 40;
  const int kProcesses = 4;
  std::vector<StoreEvent> events;
  for (int i = 0; i < kPayments; ++i) {
    const std::string mqid = "M" + std::to_string(100000 + i);
    const std::string number = std::to_string(100000 + i);
    const std::string header = "F21BANKBEBBAXXX2222" + number;
    const std::string mir = "BANKBEBBAXXX2222" + number;
    events.push_back(sent(mqid, "TRN" + std::to_string(i), kIssuer, "C" + number));
    // By another key than the network's answer, so that the two may change the original at
    // once: a change made from what the other had not written yet would lose its write.
    events.push_back(reply("saa" + number, "FTPID", "C" + number, {{"SAACODE", "2"}}));
    if (i % 2 == 1) {
      // Rejected without an error code: the rejection is a flag of the original, no field.
      Reply nack = reply("nack" + number, "MQID", mqid, {{"SWIFTCODE", ""}, {"MIR", header}});
      nack.nack = true;
      events.push_back(nack);
      continue;
    }
    events.push_back(reply("ack" + number, "MQID", mqid, {{"SWIFTCODE", "0"}, {"MIR", header}}));
    events.push_back(
        reply("012-" + number, "MIR", mir, {{"TFDCODE", "ACK"}}, {{"TFDCODE IS NULL", ""}}));
  }
  FeedbackStore::open(serial)->apply(events);
  FeedbackStore::open(shared);  // the schema, before the race
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      int code = 0;
      try {
        std::vector<StoreEvent> mine = events;
        std::mt19937 random(p);
        std::shuffle(mine.begin(), mine.end(), random);
        std::uniform_int_distribution<std::size_t> size(1, largestBatch);
        const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(shared);
        for (std::size_t done = 0; done < mine.size();) {
          const std::size_t end = std::min(mine.size(), done + size(random));
          store->apply(std::vector<StoreEvent>(mine.begin() + done, mine.begin() + end));
          done = end;
        }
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
    const bool rejected = i % 2 == 1;  // as the payments, in the order of their mqids
    EXPECT_EQ(std::string(Orvane::stateName(want.originals[i].state)),
              rejected ? "rejected" : "delivered");
    EXPECT_EQ(got.originals[i].state, want.originals[i].state) << got.originals[i].mqid;
    EXPECT_EQ(got.originals[i].fields.size(), rejected ? 2u : 4u) << got.originals[i].mqid;
    // Its registration and every reply.
    EXPECT_EQ(actual->history(got.originals[i].mqid)->size(), rejected ? 3u : 4u)
        << got.originals[i].mqid;
  }
  EXPECT_TRUE(got.unresolved.empty());
}

TEST_P(FeedbackStoreTest, ConcurrentProcessesEndAsOneProcessInOrder) {
  expectConcurrentProcessesEndAsOne(freshLocation(), freshLocation(), 1);
}

// Batches read ahead and lock what they read at once, then what they learn part-way.
TEST_P(FeedbackStoreTest, ConcurrentProcessesInBatchesEndAsOneProcessInOrder) {
  expectConcurrentProcessesEndAsOne(freshLocation(), freshLocation(), 12);
}

// Events with a time and a journal line, as a host hands them over.
StoreEvent at(StoreEvent event, const std::string& time, std::uint64_t line) {
  std::visit(
      [&](auto& e) {
        e.origin.at = Orvane::parseTime("2026-12-21T" + time + ":00Z");
        e.origin.source = Orvane::EventSource{"day.jsonl", line};
      },
      event);
  return event;
}

Orvane::StoreTime timeAt(const std::string& time) {
  return *Orvane::parseTime("2026-12-21T" + time + ":00Z");
}

std::vector<std::string> mqidsOf(FeedbackStore& store, const Orvane::OriginalQuery& query) {
  std::vector<std::string> mqids;
  store.read([&](Orvane::StoreReader& reader) {
    reader.originals(query, [&](const Orvane::OriginalStatus& o) { mqids.push_back(o.mqid); });
  });
  return mqids;
}

// What an operator asks of a morning's store: counts, what is late, what waits and for what,
// what was refused, and one payment's history, each from the store's reader.
TEST_P(FeedbackStoreTest, TheReaderAnswersTheOperatorsQuestions) {
  const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(freshLocation());
  const std::vector<EventResult> results = store->apply({
      at(sent("M1"), "08:00", 1),
      at(networkAck("M1"), "08:05", 2),
      at(sent("M2"), "08:10", 3),
      at(sent("M3"), "08:50", 4),
      at(sent("M4"), "08:00", 5),
      at(networkNack("M4", "nack4.xml"), "08:01", 6),
      at(sent("M5", "REF"), "08:55", 7),
      at(sent("M6", "REF"), "08:56", 8),
      at(reply("trn.xml", "TRN", "REF", {{"SWIFTCODE", "0"}}), "08:57", 9),
      at(networkAck("M9", "stray.xml"), "08:58", 10),
      at(networkNack("M1"), "08:59", 11),
      at(finReply("012.xml", "ACK"), "09:10", 12),
      at(sent("M7"), "09:20", 13),
      at(reply("saa7.xml", "MQID", "M7", {{"SAACODE", "2"}}), "09:21", 14),
  });
  ASSERT_EQ(results.size(), 14u);
  // The MT 012 of line 12 names the MIR that M1 and M4 share: ambiguous.
  EXPECT_EQ(results[11].outcome, Outcome::kAmbiguous);

  store->read([&](Orvane::StoreReader& reader) {
    const Orvane::StoreSummary summary = reader.summary();
    EXPECT_EQ(summary.originals, (std::array<std::uint64_t, Orvane::kStateCount>{5, 1, 1, 0, 0}));
    EXPECT_EQ(summary.pending, 1u);
    EXPECT_EQ(summary.ambiguous, 2u);
    EXPECT_EQ(summary.conflicts, 1u);

    std::vector<std::string> unresolved;
    reader.unresolved(Orvane::ReplyQuery::kUnresolved, [&](const Orvane::UnresolvedReply& r) {
      std::string line =
          std::string(Orvane::outcomeName(r.outcome)) + " " + r.file + " " + r.token + "=" + r.id;
      for (const auto& condition : r.conditions) line += " " + condition.first;
      for (const std::string& candidate : r.candidates) line += " " + candidate;
      line += " line " + std::to_string(r.source.value().line) + " at " +
              Orvane::formatTime(r.receivedAt.value());
      unresolved.push_back(line);
    });
    EXPECT_EQ(unresolved, (std::vector<std::string>{
                              "pending stray.xml MQID=M9 line 10 at 2026-12-21T08:58:00Z",
                              "ambiguous 012.xml MIR=" + std::string(kMir) +
                                  " TFDCODE IS NULL M1 M4 line 12 at 2026-12-21T09:10:00Z",
                              "ambiguous trn.xml TRN=REF M5 M6 line 9 at 2026-12-21T08:57:00Z"}));

    // Each kind alone.
    for (const auto& kind : {std::make_pair(Orvane::ReplyQuery::kPending, "stray.xml"),
                             std::make_pair(Orvane::ReplyQuery::kAmbiguous, "012.xml trn.xml")}) {
      std::string files;
      reader.unresolved(kind.first, [&](const Orvane::UnresolvedReply& r) {
        files += (files.empty() ? "" : " ") + r.file;
      });
      EXPECT_EQ(files, kind.second);
    }

    std::vector<std::string> conflicts;
    reader.conflicts([&](const Orvane::ConflictRecord& c) {
      conflicts.push_back(c.original + " " + described(c.conflict) + " " + c.file + " " +
                          c.source.value().journal + " line " +
                          std::to_string(c.source.value().line) + " at " +
                          Orvane::formatTime(c.at.value()));
    });
    EXPECT_EQ(conflicts,
              (std::vector<std::string>{
                  "M1 SWIFTCODE 0->T27 nack.xml day.jsonl line 11 at 2026-12-21T08:59:00Z"}));

    Orvane::OriginalQuery one;
    one.mqid = "M4";
    std::vector<Orvane::OriginalStatus> found;
    reader.originals(one, [&](const Orvane::OriginalStatus& o) { found.push_back(o); });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].state, Orvane::State::kRejected);
    EXPECT_EQ(found[0].sentAt, timeAt("08:00"));
    EXPECT_EQ(found[0].answeredAt, timeAt("08:01"));
    EXPECT_FALSE(found[0].closedAt);
  });

  Orvane::OriginalQuery sentOnes;
  sentOnes.states = {Orvane::State::kSent};
  EXPECT_EQ(mqidsOf(*store, sentOnes), (std::vector<std::string>{"M2", "M3", "M5", "M6", "M7"}));
  Orvane::OriginalQuery answered;
  answered.states = {Orvane::State::kRejected, Orvane::State::kAcknowledged};
  EXPECT_EQ(mqidsOf(*store, answered), (std::vector<std::string>{"M1", "M4"}));

  // At 09:00 M2 has waited 50 minutes, M3 10; at 10:00 M1's ACK is 115 minutes old.
  Orvane::OriginalQuery overdue;
  overdue.overdue = std::chrono::minutes(30);
  overdue.now = timeAt("09:00");
  EXPECT_EQ(mqidsOf(*store, overdue), (std::vector<std::string>{"M2"}));
  overdue.now = timeAt("09:30");
  EXPECT_EQ(mqidsOf(*store, overdue), (std::vector<std::string>{"M2", "M3", "M5", "M6"}));
  // More than the duration: at exactly 30 minutes M2 is not overdue yet, a microsecond later it
  // is.
  overdue.now = timeAt("08:40");
  EXPECT_TRUE(mqidsOf(*store, overdue).empty());
  overdue.now += std::chrono::microseconds(1);
  EXPECT_EQ(mqidsOf(*store, overdue), (std::vector<std::string>{"M2"}));
  Orvane::OriginalQuery undelivered;
  undelivered.undelivered = std::chrono::hours(1);
  undelivered.now = timeAt("10:00");
  EXPECT_EQ(mqidsOf(*store, undelivered), (std::vector<std::string>{"M1"}));
  undelivered.now = timeAt("09:00");
  EXPECT_TRUE(mqidsOf(*store, undelivered).empty());
  undelivered.now = timeAt("09:05");
  EXPECT_TRUE(mqidsOf(*store, undelivered).empty());
  undelivered.now += std::chrono::microseconds(1);
  EXPECT_EQ(mqidsOf(*store, undelivered), (std::vector<std::string>{"M1"}));
  undelivered.overdue = std::chrono::minutes(30);
  undelivered.now = timeAt("10:00");
  EXPECT_EQ(mqidsOf(*store, undelivered),
            (std::vector<std::string>{"M1", "M2", "M3", "M5", "M6", "M7"}));

  // A key that is not UTF-8 names no original, on PostgreSQL too (which refuses such a text).
  Orvane::OriginalQuery odd;
  odd.mqid = "M\xff";
  EXPECT_TRUE(mqidsOf(*store, odd).empty());
  odd.mqid.reset();
  odd.key = "REF\xc3";
  EXPECT_TRUE(mqidsOf(*store, odd).empty());
  EXPECT_FALSE(store->history("M1\xff"));

  // Pages of two, each after the last mqid of the one before.
  Orvane::OriginalQuery page;
  page.limit = 2;
  EXPECT_EQ(mqidsOf(*store, page), (std::vector<std::string>{"M1", "M2"}));
  page.after = "M2";
  EXPECT_EQ(mqidsOf(*store, page), (std::vector<std::string>{"M3", "M4"}));
  page.after = "M6";
  EXPECT_EQ(mqidsOf(*store, page), (std::vector<std::string>{"M7"}));

  // The history: the registration, each reply with its line and time.
  std::vector<std::string> history;
  const std::vector<Orvane::HistoryEntry> entries = store->history("M1").value();
  for (const Orvane::HistoryEntry& entry : entries) {
    std::string line = std::to_string(entry.source.value().line) + " " +
                       Orvane::formatTime(entry.at.value()) + " " + entry.file + " " +
                       Orvane::outcomeName(entry.outcome);
    for (const Conflict& conflict : entry.conflicts) line += " !" + described(conflict);
    history.push_back(line);
  }
  EXPECT_EQ(history,
            (std::vector<std::string>{"1 2026-12-21T08:00:00Z sent M1 registered",
                                      "2 2026-12-21T08:05:00Z ack.xml matched",
                                      "11 2026-12-21T08:59:00Z nack.xml matched !SWIFTCODE 0->T27",
                                      "12 2026-12-21T09:10:00Z 012.xml ambiguous"}));
}

// A pending reply that a later event resolves is reported with that event, and its history
// entry names both lines; its received time is its own.
TEST_P(FeedbackStoreTest, AResolvedReplyIsReportedWithTheEventThatResolvedIt) {
  const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(freshLocation());
  const std::vector<EventResult> results =
      store->apply({at(sent("M1"), "08:00", 1), at(finReply("012.xml", "ACK"), "08:10", 2),
                    at(networkAck("M1"), "08:20", 3)});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[1].resolved.empty());
  ASSERT_EQ(results[2].resolved.size(), 1u);
  EXPECT_EQ(results[2].resolved[0].source.value().line, 2u);
  EXPECT_EQ(results[2].resolved[0].file, "012.xml");
  EXPECT_EQ(results[2].resolved[0].original, "M1");
  const auto history = store->history("M1").value();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[2].file, "012.xml");
  EXPECT_EQ(history[2].source.value().line, 3u);
  EXPECT_EQ(history[2].replySource.value().line, 2u);
  const Orvane::OriginalStatus original = store->status().originals.at(0);
  EXPECT_EQ(original.state, Orvane::State::kDelivered);
  EXPECT_EQ(original.answeredAt, timeAt("08:20"));
  EXPECT_EQ(original.closedAt, timeAt("08:10"));

  // The same with the pending reply committed in a batch before: its line and time are the
  // store's.
  const std::unique_ptr<FeedbackStore> later = FeedbackStore::open(freshLocation());
  later->apply({at(sent("M1"), "08:00", 1), at(finReply("012.xml", "ACK"), "08:10", 2)});
  const std::vector<EventResult> resolving = later->apply({at(networkAck("M1"), "08:20", 3)});
  ASSERT_EQ(resolving.at(0).resolved.size(), 1u);
  EXPECT_EQ(resolving[0].resolved[0].source.value().line, 2u);
  EXPECT_EQ(resolving[0].resolved[0].source.value().journal, "day.jsonl");
  EXPECT_EQ(resolving[0].resolved[0].file, "012.xml");
  const auto laterHistory = later->history("M1").value();
  ASSERT_EQ(laterHistory.size(), 3u);
  EXPECT_EQ(laterHistory[2].source.value().line, 3u);
  EXPECT_EQ(laterHistory[2].replySource.value().line, 2u);
  EXPECT_EQ(later->status().originals.at(0).closedAt, timeAt("08:10"));
}

// A NACK without code is a network answer like any other: it dates the rejection, and a
// later ACK changes neither the state nor that time.
TEST_P(FeedbackStoreTest, ANackWithoutCodeDatesItsRejection) {
  const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(freshLocation());
  store->apply({at(sent("M1"), "08:00", 1), at(nackWithoutCode("M1"), "08:01", 2),
                at(networkAck("M1"), "08:02", 3)});
  const Orvane::OriginalStatus original = store->status().originals.at(0);
  EXPECT_EQ(original.state, Orvane::State::kRejected);
  EXPECT_EQ(original.answeredAt, timeAt("08:01"));
  EXPECT_FALSE(original.closedAt);
}

// The database under a store, whose first commits fail as a concurrent transaction would make
// them fail (a serialisation failure, a unique key inserted first): after the work ran.
class FirstCommitsFail : public Orvane::store_detail::Database {
 public:
  FirstCommitsFail(std::unique_ptr<Database> database, int failures)
      : m_Database(std::move(database)), m_Failures(failures) {}
  void transact(const std::function<void()>& work) override {
    m_Database->transact([&] {
      work();
      if (m_Failures > 0) {
        --m_Failures;
        throw Orvane::store_detail::TransientConflict("could not serialize access");
      }
    });
  }
  void snapshot(const std::function<void()>& work) override { m_Database->snapshot(work); }
  void run(const std::string& sql,
           const std::vector<Orvane::store_detail::SqlParam>& params) override {
    m_Database->run(sql, params);
  }
  std::vector<Orvane::store_detail::SqlRow> query(
      const std::string& sql, const std::vector<Orvane::store_detail::SqlParam>& params) override {
    return m_Database->query(sql, params);
  }
  void each(const std::string& sql, const std::vector<Orvane::store_detail::SqlParam>& params,
            const std::function<bool(const Orvane::store_detail::SqlRow&)>& row) override {
    m_Database->each(sql, params, row);
  }
  std::vector<std::vector<Orvane::store_detail::SqlRow>> queryEach(
      const std::vector<Orvane::store_detail::SqlStatement>& reads) override {
    return m_Database->queryEach(reads);
  }
  std::string jsonObjectOf(const std::string& name, const std::string& value) const override {
    return m_Database->jsonObjectOf(name, value);
  }
  std::string oneOf(std::size_t param) const override { return m_Database->oneOf(param); }
  Orvane::store_detail::SqlParam listOf(const std::vector<std::string>& values) const override {
    return m_Database->listOf(values);
  }
  std::string rowsWithOneOf(const std::string& table, const std::string& alias,
                            const std::string& column, std::size_t param,
                            const std::string& condition) const override {
    return m_Database->rowsWithOneOf(table, alias, column, param, condition);
  }
  Orvane::store_detail::SqlStatement newKeys(const std::string& table,
                                             std::size_t count) const override {
    return m_Database->newKeys(table, count);
  }
  std::string keyOverride() const override { return m_Database->keyOverride(); }
  std::vector<Orvane::store_detail::SqlStatement> lockKeys(
      const std::vector<std::string>& keys, const std::vector<bool>& exclusive) override {
    return m_Database->lockKeys(keys, exclusive);
  }
  void makeKeyLocks() override { m_Database->makeKeyLocks(); }
  bool hasKeyLocks() override { return m_Database->hasKeyLocks(); }
  std::string lockRows() const override { return m_Database->lockRows(); }
  std::string byteOrder() const override { return m_Database->byteOrder(); }
  std::string generatedKeyColumn() const override { return m_Database->generatedKeyColumn(); }
  bool tableExists(const std::string& name) override { return m_Database->tableExists(name); }
  void dropForeignKeys(const std::string& table, const std::string& columns) override {
    m_Database->dropForeignKeys(table, columns);
  }
  void withSchemaLock(const std::string& purpose, const std::function<void()>& work) override {
    m_Database->withSchemaLock(purpose, work);
  }
  std::string name() const override { return m_Database->name(); }

 private:
  std::unique_ptr<Database> m_Database;
  int m_Failures;
};

// A conflict is retried, but not for ever: after its bound of attempts the last conflict is
// the store's error; an attempt that succeeds ends the retries.
TEST(RetryTest, AConflictIsRetriedUpToItsBound) {
  namespace detail = Orvane::store_detail;
  int attempts = 0;
  detail::runWithRetry([&] {
    if (++attempts < 5) throw detail::TransientConflict("could not serialize access");
  });
  EXPECT_EQ(attempts, 5);
  attempts = 0;
  try {
    detail::runWithRetry([&] {
      ++attempts;
      throw detail::TransientConflict("could not serialize access");
    });
    ADD_FAILURE() << "a conflict without end ended";
  } catch (const detail::TransientConflict&) {
    ADD_FAILURE() << "the last conflict thrown as a conflict, which a caller would retry";
  } catch (const Orvane::StoreError& e) {
    EXPECT_STREQ(e.what(), "could not serialize access (gave up after 200 attempts)");
  }
  EXPECT_EQ(attempts, 200);
  // Any other failure is not retried.
  attempts = 0;
  EXPECT_THROW(detail::runWithRetry([&] {
                 ++attempts;
                 throw Orvane::StoreError("disk full");
               }),
               Orvane::StoreError);
  EXPECT_EQ(attempts, 1);
}

// A transaction run again after a conflict starts from nothing: its results are those of the
// attempt that committed, and nothing of the failed attempts remains in the store.
TEST_P(FeedbackStoreTest, ATransactionRunAgainStartsFromNothing) {
  namespace detail = Orvane::store_detail;
  const std::string location = freshLocation();
  FeedbackStore::open(location);  // the schema, before the failures
  auto impl = std::make_unique<FeedbackStore::Impl>();
  const bool postgres = location.rfind("postgresql://", 0) == 0;
  impl->database = std::make_unique<FirstCommitsFail>(
      postgres ? detail::openPostgres(location, detail::Access::kWrite)
               : detail::openSqlite(location, detail::Access::kWrite),
      2);
  FeedbackStore store(std::move(impl));
  const std::vector<EventResult> results =
      store.apply({sent("M1"), finReply("012.xml", "ACK"), networkAck("M1"), sent("M1")});
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].outcome, Outcome::kRegistered);
  EXPECT_EQ(results[1].outcome, Outcome::kPending);
  EXPECT_EQ(results[2].outcome, Outcome::kMatched);
  EXPECT_EQ(results[2].fields, kAcked);
  EXPECT_EQ(results[2].resolved.size(), 1u);
  EXPECT_EQ(results[3].outcome, Outcome::kDuplicate);
  const StoreStatus status = store.status();
  ASSERT_EQ(status.originals.size(), 1u);
  EXPECT_EQ(status.originals[0].state, Orvane::State::kDelivered);
  EXPECT_EQ(store.history("M1")->size(), 3u);
}

// A text too long for the database's index, or holding a NUL, is that event's error before
// the database sees it; at its bound it is taken, on both backends.
TEST_P(FeedbackStoreTest, TextsAreBoundedBeforeTheDatabaseSeesThem) {
  const std::unique_ptr<FeedbackStore> store = FeedbackStore::open(freshLocation());
  const std::string longest(Orvane::kMaxKeyBytes, 'K');
  SentMessage largest = sent(longest, longest, longest, longest);
  EXPECT_FALSE(Orvane::checkEvent(largest));
  const std::vector<EventResult> results =
      store->apply({largest, reply("long.xml", "TRN", longest, {{"SAACODE", "2"}})});
  EXPECT_EQ(results.at(1).outcome, Outcome::kMatched);

  SentMessage tooLong = sent(std::string(3000, 'M'));
  EXPECT_EQ(Orvane::checkEvent(tooLong).value_or(""),
            "the mqid is 3000 bytes long; the store takes 1024 at most");
  EXPECT_THROW(store->apply({sent("M2"), tooLong}), Orvane::StoreError);
  EXPECT_EQ(store->status().originals.size(), 1u);

  // A journal whose name is not UTF-8, which a PostgreSQL database in UTF-8 would refuse.
  SentMessage fromOddJournal = sent("M3");
  fromOddJournal.origin.source = Orvane::EventSource{"day\xff.jsonl", 1};
  EXPECT_EQ(Orvane::checkEvent(fromOddJournal).value_or(""),
            "the journal's name is not well-formed UTF-8");
  EXPECT_THROW(store->apply({fromOddJournal}), Orvane::StoreError);
  fromOddJournal.origin.source->journal = "day\xc3\xa9.jsonl";
  EXPECT_EQ(store->apply({fromOddJournal}).at(0).outcome, Outcome::kRegistered);
  EXPECT_EQ(store->history("M3").value().at(0).source.value().journal, "day\xc3\xa9.jsonl");
}

TEST(EventLimitsTest, EachTextHasItsBound) {
  const auto refusal = [](const StoreEvent& event) {
    return Orvane::checkEvent(event).value_or("taken");
  };
  const std::string nul("a\0b", 3);
  const std::vector<std::pair<StoreEvent, std::string>> table = {
      {sent("M1"), "taken"},
      {sent(""), "a sent message needs an mqid"},
      {sent("M1", std::string(1025, 'T')),
       "the TRN is 1025 bytes long; the store takes 1024 at most"},
      {sent("M1", "T", nul), "the issuer holds a NUL character"},
      {sent("M\xff"), "the mqid is not well-formed UTF-8"},
      {sent("M1", "T\xc3"), "the TRN is not well-formed UTF-8"},
      {sent("M1", "T\xed\xa0\x80"), "the TRN is not well-formed UTF-8"},  // a surrogate
      {sent("M\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), "taken"},
      {reply("f.xml", "MQID", "M1", {{"SAACODE", "\xc0\xaf"}}),
       "the field SAACODE is not well-formed UTF-8"},
      {reply("f.xml", "MQID", std::string(1025, 'I'), {}),
       "the code's id is 1025 bytes long; the store takes 1024 at most"},
      {reply(std::string(4097, 'f'), "MQID", "M1", {}),
       "the file's name is 4097 bytes long; the store takes 4096 at most"},
      {reply("f.xml", "MQID", "M1", {{std::string(257, 'N'), "v"}}),
       "the name of a field is 257 bytes long; the store takes 256 at most"},
      {reply("f.xml", "MQID", "M1", {{"SAACODE", std::string(8193, 'v')}}),
       "the field SAACODE is 8193 bytes long; the store takes 8192 at most"},
      {reply("f.xml", "MQID", "M1", {}, {{"ISSUER", nul}}),
       "the condition ISSUER holds a NUL character"},
      {reply("f.xml", "MQID", "M1", {{"SAACODE", std::string(8192, 'v')}}), "taken"},
      // A long name is shown by its first 40 bytes.
      {reply("f.xml", "MQID", "M1", {{std::string(40, 'N'), std::string(8193, 'v')}}),
       "the field " + std::string(40, 'N') + " is 8193 bytes long; the store takes 8192 at most"},
      {reply("f.xml", "MQID", "M1", {}, {{std::string(41, 'N'), nul}}),
       "the condition " + std::string(40, 'N') + "... holds a NUL character"},
  };
  for (const auto& row : table) EXPECT_EQ(refusal(row.first), row.second);
}

// Processes that open a new store at the same moment each wait for the others' schema set-up
// (and on SQLite their switch to write-ahead logging), none failing with "database is locked"
// or a table made twice.
TEST_P(FeedbackStoreTest, ProcessesOpeningANewStoreAtOnceAllOpenIt) {
  const int kRounds = GetParam() == "sqlite" ? 20 : 5;
  const int kProcesses = 8;
  for (int round = 0; round < kRounds; ++round) {
    const std::string location = freshLocation();
    // Each child waits until the parent closes the pipe, so that all open at once.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t child = fork();
      ASSERT_NE(child, -1);
      if (child == 0) {
        close(start[1]);
        char byte;
        int code = read(start[0], &byte, 1) == 0 ? 0 : 2;
        try {
          FeedbackStore::open(location)->apply({sent("M" + std::to_string(p))});
        } catch (const std::exception& e) {
          fprintf(stderr, "round %d, process %d: %s\n", round, p, e.what());
          code = 1;
        }
        _exit(code);
      }
      children.push_back(child);
    }
    close(start[0]);
    close(start[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    EXPECT_EQ(FeedbackStore::open(location)->status().originals.size(),
              static_cast<std::size_t>(kProcesses));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, FeedbackStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// Runs `sql` on the SQLite file `path`, each row's columns joined by "|".
std::vector<std::string> sqliteRows(const std::string& path, const std::string& sql) {
  sqlite3* connection = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
  std::vector<std::string> rows;
  char* error = nullptr;
  const int status = sqlite3_exec(
      connection, sql.c_str(),
      [](void* out, int count, char** values, char**) {
        std::string row;
        for (int i = 0; i < count; ++i)
          row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        return 0;
      },
      &rows, &error);
  EXPECT_EQ(status, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(connection);
  return rows;
}

// SQLite only: the store of schema version 1 that the last code of that version made, grown
// to several chunks of the migration's reads, migrated in place: every original gets the state
// its fields give, an empty field is none, every application becomes one history entry.
TEST(FeedbackStoreFileTest, AVersion1StoreOfSeveralChunksIsMigratedWhole) {
  SqliteBackend files;
  const std::string store = files.freshLocation();
  std::filesystem::copy_file(ORVANE_SOURCE_DIR "/tests/store/fixtures/version1.db", store);
  // Originals 7 to 2506 (the fixture holds 1 to 6), each with the reply applied to it: every
  // third acknowledged, every third also delivered, every third with an empty SWIFTCODE only.
  std::string bulk = "BEGIN;";
  for (int id = 7; id <= 2506; ++id) {
    const std::string n = std::to_string(id);
    const int kind = id % 3;
    const std::string fields = kind == 0   ? R"({"SWIFTCODE":"0"})"
                               : kind == 1 ? R"({"SWIFTCODE":"0","TFDCODE":"ACK"})"
                                           : R"({"SWIFTCODE":""})";
    bulk += "INSERT INTO feedback_originals VALUES (" + n + ", 'B" + n + "', 'B" + n + "', 'T" + n +
            "', 'BANKBEBB', NULL);";
    bulk += "INSERT INTO feedback_fields VALUES (" + n + ", 'SWIFTCODE', '" +
            (kind == 2 ? "" : "0") + "');";
    if (kind == 1) bulk += "INSERT INTO feedback_fields VALUES (" + n + ", 'TFDCODE', 'ACK');";
    // Replies and applications numbered after the fixture's.
    const std::string reply = std::to_string(id + 100);
    bulk += "INSERT INTO feedback_replies VALUES (" + reply + ", 'r" + n + "', 'r" + n +
            ".fin', 'MQID', 'B" + n + "', '" + fields + "', '{}', 'matched', " + n + ");";
    bulk += "INSERT INTO feedback_applications VALUES (" + reply + ", " + reply + ", " + n +
            ", 'matched', '" + fields + "', '[]');";
  }
  sqliteRows(store, bulk + "COMMIT;");

  const std::unique_ptr<FeedbackStore> migrated = FeedbackStore::open(store);
  migrated->read([&](Orvane::StoreReader& reader) {
    const Orvane::StoreSummary summary = reader.summary();
    // sent, acknowledged, rejected, delivered, aborted: the fixture's and 833, 833, 834 more.
    EXPECT_EQ(summary.originals,
              (std::array<std::uint64_t, Orvane::kStateCount>{2 + 833, 833, 1, 2 + 834, 1}));
    EXPECT_EQ(summary.pending, 1u);
    EXPECT_EQ(summary.ambiguous, 1u);
    EXPECT_EQ(summary.conflicts, 2u);
  });
  // The fixture's applications with an original (10 of 12, of 9 replies), and one for each
  // added.
  EXPECT_EQ(sqliteRows(store, "SELECT COUNT(*), COUNT(DISTINCT reply_id) FROM feedback_history"),
            std::vector<std::string>{"2510|2509"});
  EXPECT_EQ(sqliteRows(store, "SELECT COUNT(*) FROM feedback_fields WHERE value = ''"),
            std::vector<std::string>{"0"});
  // At each edge of a chunk of 1000: the state and the history its reply gave.
  for (int id : {7, 999, 1000, 1001, 1002, 2000, 2001, 2002, 2505, 2506}) {
    const std::string mqid = "B" + std::to_string(id);
    const std::vector<Orvane::HistoryEntry> history = migrated->history(mqid).value();
    ASSERT_EQ(history.size(), 1u) << mqid;
    EXPECT_EQ(history[0].outcome, Outcome::kMatched) << mqid;
    EXPECT_EQ(history[0].file, "r" + std::to_string(id) + ".fin") << mqid;
    const Texts written = id % 3 == 0   ? Texts{{"SWIFTCODE", "0"}}
                          : id % 3 == 1 ? Texts{{"SWIFTCODE", "0"}, {"TFDCODE", "ACK"}}
                                        : Texts{};
    EXPECT_EQ(history[0].fields, written) << mqid;
    Orvane::OriginalQuery one;
    one.mqid = mqid;
    EXPECT_EQ(mqidsOf(*migrated, one), std::vector<std::string>{mqid});
    std::vector<Orvane::OriginalStatus> found;
    migrated->read([&](Orvane::StoreReader& reader) {
      reader.originals(one, [&](const Orvane::OriginalStatus& o) { found.push_back(o); });
    });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Orvane::stateName(found[0].state), std::string(id % 3 == 0   ? "acknowledged"
                                                             : id % 3 == 1 ? "delivered"
                                                                           : "sent"))
        << mqid;
    EXPECT_EQ(found[0].fields, written) << mqid;
  }
  // The fixture's ambiguous reply: one entry for each of its originals.
  const auto ambiguous = migrated->history("AMQ-0005").value();
  ASSERT_EQ(ambiguous.size(), 1u);
  EXPECT_EQ(ambiguous[0].outcome, Outcome::kAmbiguous);
}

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
      sqlite3_exec(connection, "UPDATE feedback_schema SET version = 4", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(connection);
  try {
    FeedbackStore::open(newer);
    ADD_FAILURE() << "opened a store of schema version 4";
  } catch (const Orvane::StoreError& e) {
    EXPECT_EQ(e.what(), "the SQLite store " + newer +
                            ": the store's schema is version 4; this program uses version 3");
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
