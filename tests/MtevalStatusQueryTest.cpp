// What `mteval status` and `mteval serve` read from an operator (durations, states, times) and
// how they write what the store holds: each value at its bounds, each line in its form.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "StatusQuery.h"
#include "StoreReport.h"
#include "store/Time.h"

namespace {

using std::chrono::microseconds;

// What `read` makes of `text`, as `show` writes it, or "refused: REASON".
template <typename Read, typename Show>
std::string readBack(Read read, Show show, const std::string& text) {
  try {
    return show(read(text));
  } catch (const std::invalid_argument& e) {
    return std::string("refused: ") + e.what();
  }
}

TEST(StatusQueryTest, ADurationIsANumberAndItsUnit) {
  const auto seconds = [](microseconds duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + "s";
  };
  const std::string refusal =
      "refused: a duration is a number and s, m, h or d (30m, 2h, 1d), not ";
  const std::vector<std::pair<std::string, std::string>> table = {
      {"90s", "90s"},
      {"30m", "1800s"},
      {"2h", "7200s"},
      {"1d", "86400s"},
      {"0s", "0s"},
      {"007m", "420s"},
      // The longest: 8 digits of days, whose microseconds fit 64 bits with room to spare.
      {"99999999d", "8639999913600s"},
      {"999999999d", refusal + "\"999999999d\""},
      {"999999999s", refusal + "\"999999999s\""},
      {"30", refusal + "\"30\""},
      {"m", refusal + "\"m\""},
      {"", refusal + "\"\""},
      {"30x", refusal + "\"30x\""},
      {"30M", refusal + "\"30M\""},
      {"30mm", refusal + "\"30mm\""},
      {"3 0m", refusal + "\"3 0m\""},
      {"-5m", refusal + "\"-5m\""},
      {"+5m", refusal + "\"+5m\""},
      {"1.5h", refusal + "\"1.5h\""},
      {"1h30m", refusal + "\"1h30m\""},
  };
  for (const auto& row : table) {
    EXPECT_EQ(readBack(mteval::durationOf, seconds, row.first), row.second) << row.first;
  }
}

TEST(StatusQueryTest, StatesAreACommaSeparatedListOfTheirNames) {
  const auto names = [](const std::vector<Orvane::State>& states) {
    std::string text;
    for (Orvane::State state : states)
      text += std::string(text.empty() ? "" : "+") + stateName(state);
    return text;
  };
  const std::string known = " (sent, acknowledged, rejected, delivered, aborted)";
  const std::vector<std::pair<std::string, std::string>> table = {
      {"sent", "sent"},
      {"sent,rejected", "sent+rejected"},
      {"aborted,delivered,acknowledged", "aborted+delivered+acknowledged"},
      {"sent,sent", "sent+sent"},
      {"", "refused: no state \"\"" + known},
      {"sent,", "refused: no state \"\"" + known},
      {",sent", "refused: no state \"\"" + known},
      {"sent,,rejected", "refused: no state \"\"" + known},
      {"Sent", "refused: no state \"Sent\"" + known},
      {"sent, rejected", "refused: no state \" rejected\"" + known},
      {"pending", "refused: no state \"pending\"" + known},
  };
  for (const auto& row : table) {
    EXPECT_EQ(readBack(mteval::statesOf, names, row.first), row.second) << row.first;
  }
}

TEST(StatusQueryTest, ATimeIsRfc3339WithItsOffset) {
  EXPECT_EQ(Orvane::formatTime(mteval::timeOf("2026-12-21T10:00:00+01:00")),
            "2026-12-21T09:00:00Z");
  EXPECT_EQ(readBack(mteval::timeOf, Orvane::formatTime, "2026-12-21T09:00:00"),
            "refused: a time is RFC 3339 with its offset (2026-12-21T09:00:00Z), not "
            "\"2026-12-21T09:00:00\"");
}

Orvane::StoreTime at(const std::string& time) { return mteval::timeOf("2026-12-21T" + time + "Z"); }

Orvane::OriginalStatus original(Orvane::State state,
                                const std::map<std::string, std::string>& fields) {
  Orvane::OriginalStatus made;
  made.mqid = "M1";
  made.correlid = "C 1";
  made.trn = "T1";
  made.issuer = "";
  made.fields = fields;
  made.state = state;
  return made;
}

TEST(StoreReportTest, AnOriginalShowsItsReasonAndItsTimesUnderWhatHappened) {
  using Orvane::State;
  struct Row {
    Orvane::OriginalStatus original;
    std::string readable;
    std::string json;
  };
  Orvane::OriginalStatus acknowledged =
      original(State::kAcknowledged, {{"SWIFTCODE", "0"}, {"MIR", "F21X"}});
  acknowledged.mir = "X";
  acknowledged.sentAt = at("08:00:00");
  acknowledged.answeredAt = at("08:01:00.5");
  Orvane::OriginalStatus rejected = original(State::kRejected, {{"SWIFTCODE", "T27"}});
  rejected.answeredAt = at("08:02:00");
  Orvane::OriginalStatus unknownCode = original(State::kRejected, {{"SWIFTCODE", "Z99"}});
  // A NACK without code: rejected, no reason to show, its time a rejection's.
  Orvane::OriginalStatus bareNack = original(State::kRejected, {});
  bareNack.answeredAt = at("08:03:00");
  Orvane::OriginalStatus aborted =
      original(State::kAborted, {{"SWIFTCODE", "0"}, {"TFDCODE", "07"}});
  aborted.answeredAt = at("08:01:00");
  aborted.closedAt = at("09:00:00");
  Orvane::OriginalStatus delivered =
      original(State::kDelivered, {{"SWIFTCODE", "0"}, {"TFDCODE", "ACK"}});
  delivered.closedAt = at("09:00:00");
  const std::string keys =
      R"("kind":"original","mqid":"M1","correlid":"C 1","trn":"T1","issuer":"",)";
  const std::vector<Row> table = {
      {acknowledged,
       "M1 acknowledged correlid=\"C 1\" trn=T1 issuer=\"\" mir=X MIR=F21X SWIFTCODE=0 "
       "sent_at=2026-12-21T08:00:00Z acknowledged_at=2026-12-21T08:01:00.5Z",
       "{" + keys +
           R"("mir":"X","fields":{"MIR":"F21X","SWIFTCODE":"0"},"state":"acknowledged",)"
           R"("sent_at":"2026-12-21T08:00:00Z","acknowledged_at":"2026-12-21T08:01:00.5Z"})"},
      {rejected,
       "M1 rejected correlid=\"C 1\" trn=T1 issuer=\"\" SWIFTCODE=T27 error=T27 "
       "error-text=\"a BIC of the wrong format\" rejected_at=2026-12-21T08:02:00Z",
       "{" + keys +
           R"("mir":null,"fields":{"SWIFTCODE":"T27"},"state":"rejected",)"
           R"("error":{"code":"T27","text":"a BIC of the wrong format"},)"
           R"("rejected_at":"2026-12-21T08:02:00Z"})"},
      {unknownCode, "M1 rejected correlid=\"C 1\" trn=T1 issuer=\"\" SWIFTCODE=Z99 error=Z99",
       "{" + keys +
           R"("mir":null,"fields":{"SWIFTCODE":"Z99"},"state":"rejected",)"
           R"("error":{"code":"Z99","text":null}})"},
      {bareNack, "M1 rejected correlid=\"C 1\" trn=T1 issuer=\"\" rejected_at=2026-12-21T08:03:00Z",
       "{" + keys +
           R"("mir":null,"fields":{},"state":"rejected",)"
           R"("rejected_at":"2026-12-21T08:03:00Z"})"},
      {aborted,
       "M1 aborted correlid=\"C 1\" trn=T1 issuer=\"\" SWIFTCODE=0 TFDCODE=07 abort-reason=07 "
       "acknowledged_at=2026-12-21T08:01:00Z aborted_at=2026-12-21T09:00:00Z",
       "{" + keys +
           R"("mir":null,"fields":{"SWIFTCODE":"0","TFDCODE":"07"},"state":"aborted",)"
           R"("abort_reason":{"code":"07","text":null},)"
           R"("acknowledged_at":"2026-12-21T08:01:00Z","aborted_at":"2026-12-21T09:00:00Z"})"},
      {delivered,
       "M1 delivered correlid=\"C 1\" trn=T1 issuer=\"\" SWIFTCODE=0 TFDCODE=ACK "
       "delivered_at=2026-12-21T09:00:00Z",
       "{" + keys +
           R"("mir":null,"fields":{"SWIFTCODE":"0","TFDCODE":"ACK"},"state":"delivered",)"
           R"("delivered_at":"2026-12-21T09:00:00Z"})"},
  };
  for (const Row& row : table) {
    EXPECT_EQ(mteval::readableOriginal(row.original), row.readable);
    EXPECT_EQ(mteval::jsonOriginal(row.original), row.json);
  }
  // A text that a reader could take for two, or that a terminal would act on, is quoted.
  Orvane::OriginalStatus odd = original(State::kSent, {{"A=B", "x\ty"}});
  odd.mqid = "M\"1\\";
  odd.correlid = "C\x1b[2J";
  odd.trn = "T=1";
  EXPECT_EQ(mteval::readableOriginal(odd),
            R"("M\"1\\" sent correlid="C\u001b[2J" trn=T=1 issuer="" "A=B"="x\ty")");
}

TEST(StoreReportTest, AnUnresolvedReplySaysWhatItWaitsForOrWhatItMatched) {
  Orvane::UnresolvedReply pending;
  pending.file = "012.fin";
  pending.token = "MIR";
  pending.id = "BANK 1";
  pending.conditions = {
      {"TFDCODE IS NULL", ""}, {"ISSUER", "BANKBEBB"}, {"SAACODE", ""}, {"X=Y", "1"}};
  pending.source = Orvane::EventSource{"day.jsonl", 9};
  pending.receivedAt = at("08:35:00");
  EXPECT_EQ(mteval::readableReply(pending),
            "pending 012.fin waits for MIR=\"BANK 1\" with ISSUER=BANKBEBB and SAACODE IS NULL "
            "and TFDCODE IS NULL and \"X=Y\"=1");
  EXPECT_EQ(mteval::jsonReply(pending),
            R"({"kind":"reply","file":"012.fin","outcome":"pending","event":9,)"
            R"("journal":"day.jsonl","received_at":"2026-12-21T08:35:00Z","waits_for":{"token":)"
            R"("MIR","id":"BANK 1","conditions":{"ISSUER":"BANKBEBB","SAACODE":"",)"
            R"("TFDCODE IS NULL":"","X=Y":"1"}}})");
  pending.conditions.clear();
  pending.source.reset();
  pending.receivedAt.reset();
  EXPECT_EQ(mteval::readableReply(pending), "pending 012.fin waits for MIR=\"BANK 1\"");
  EXPECT_EQ(mteval::jsonReply(pending),
            R"({"kind":"reply","file":"012.fin","outcome":"pending","event":null,)"
            R"("journal":null,"received_at":null,"waits_for":{"token":"MIR","id":"BANK 1",)"
            R"("conditions":{}}})");
  Orvane::UnresolvedReply ambiguous;
  ambiguous.file = "trn.fin";
  ambiguous.outcome = Orvane::Outcome::kAmbiguous;
  ambiguous.token = "TRN";
  ambiguous.id = "REF";
  ambiguous.candidates = {"M5", "M6"};
  EXPECT_EQ(mteval::readableReply(ambiguous), "ambiguous trn.fin matches M5 M6");
  EXPECT_EQ(mteval::jsonReply(ambiguous),
            R"({"kind":"reply","file":"trn.fin","outcome":"ambiguous","event":null,)"
            R"("journal":null,"received_at":null,"candidates":["M5","M6"]})");
}

TEST(StoreReportTest, AReplayedEventNamesWhatItResolvedByItsJournal) {
  mteval::ReplayedEvent event;
  event.journal = "day.jsonl";
  event.line = 12;
  event.file = "ack 4.fin";
  event.result.outcome = Orvane::Outcome::kMatched;
  event.result.original = "M4";
  event.result.fields = {{"SWIFTCODE", "0"}};
  event.result.conflicts = {{"MIR", true, "A", "B"}, {"SWIFTCODE", false, "", "0"}};
  event.result.resolved = {{Orvane::EventSource{"day.jsonl", 9}, "012.fin", "M4"},
                           {Orvane::EventSource{"old.jsonl", 3}, "019.fin", "M4"},
                           {std::nullopt, "ack99.fin", "M4"}};
  EXPECT_EQ(mteval::readableLine(event),
            "12 \"ack 4.fin\": matched M4 SWIFTCODE=0 conflict key MIR: kept A, refused B "
            "conflict SWIFTCODE: kept \"\", refused 0 resolves line 9 resolves old.jsonl:3 "
            "resolves ack99.fin");
  EXPECT_EQ(
      mteval::jsonLine(event),
      R"({"event":12,"journal":"day.jsonl","file":"ack 4.fin","outcome":"matched",)"
      R"("original":"M4","fields":{"SWIFTCODE":"0"},"conflicts":[{"name":"MIR","key":true,)"
      R"("kept":"A","refused":"B"},{"name":"SWIFTCODE","key":false,"kept":"","refused":"0"}],)"
      R"("resolved":[{"event":9,"journal":"day.jsonl","file":"012.fin","original":"M4"},)"
      R"({"event":3,"journal":"old.jsonl","file":"019.fin","original":"M4"},)"
      R"({"event":null,"journal":null,"file":"ack99.fin","original":"M4"}]})");
  // Every text of the line escaped as mteval's JSON writer escapes it: keys from the data too.
  event.journal = "a\"b.jsonl";
  event.file = "x\xff.fin";
  event.result.original = "M\n4";
  event.result.fields = {{"NAME\t", "v\\"}};
  event.result.conflicts.clear();
  event.result.resolved = {{Orvane::EventSource{"\x01", 2}, "\xc3\xa9", "M\n4"}};
  EXPECT_EQ(mteval::jsonLine(event),
            R"({"event":12,"journal":"a\"b.jsonl","file":"x\udcff.fin","outcome":"matched",)"
            R"("original":"M\n4","fields":{"NAME\t":"v\\"},"conflicts":[],)"
            "\"resolved\":[{\"event\":2,\"journal\":\"\\u0001\",\"file\":\"\xc3\xa9\","
            R"("original":"M\n4"}]})");
  event.error = "not JSON";
  event.file.reset();
  EXPECT_EQ(mteval::readableLine(event), "12: error: not JSON");
  EXPECT_EQ(mteval::jsonLine(event),
            R"({"event":12,"journal":"a\"b.jsonl","file":null,"outcome":"error","original":null,)"
            R"("fields":{},"conflicts":[],"resolved":[],"error":"not JSON"})");
}

TEST(StoreReportTest, TheSummaryCountsEachStateInItsPlace) {
  Orvane::StoreSummary summary;
  summary.originals = {1, 2, 3, 4, 5};
  summary.pending = 6;
  summary.ambiguous = 7;
  summary.conflicts = 8;
  EXPECT_EQ(mteval::readableSummary(summary),
            "sent=1 acknowledged=2 rejected=3 delivered=4 aborted=5 pending=6 ambiguous=7 "
            "conflicts=8");
  EXPECT_EQ(mteval::jsonSummary(summary),
            R"({"kind":"summary","originals":{"sent":1,"acknowledged":2,"rejected":3,)"
            R"("delivered":4,"aborted":5},"pending":6,"ambiguous":7,"conflicts":8})");
}

TEST(StoreReportTest, AHistoryEntryAndAConflictNameTheirEvents) {
  Orvane::HistoryEntry entry;
  entry.outcome = Orvane::Outcome::kMatched;
  entry.file = "012.fin";
  entry.source = Orvane::EventSource{"day.jsonl", 12};
  entry.at = at("08:31:00");
  entry.replySource = Orvane::EventSource{"day.jsonl", 9};
  entry.fields = {{"TFDCODE", "ACK"}};
  EXPECT_EQ(mteval::readableHistoryEntry(entry),
            "day.jsonl:12 2026-12-21T08:31:00Z 012.fin matched TFDCODE=ACK reply of day.jsonl:9");
  EXPECT_EQ(mteval::jsonHistoryEntry(entry),
            R"({"kind":"history","event":12,"journal":"day.jsonl","at":"2026-12-21T08:31:00Z",)"
            R"("file":"012.fin","outcome":"matched","fields":{"TFDCODE":"ACK"},"conflicts":[],)"
            R"("reply_event":9,"reply_journal":"day.jsonl"})");
  Orvane::HistoryEntry migrated;
  migrated.file = "ack.fin";
  migrated.conflicts = {{"SWIFTCODE", false, "0", "T27"}};
  EXPECT_EQ(mteval::readableHistoryEntry(migrated),
            "- - ack.fin matched conflict SWIFTCODE: kept 0, refused T27");
  Orvane::ConflictRecord conflict{"M1",
                                  {"MIR", true, "A", "B"},
                                  "nack.fin",
                                  Orvane::EventSource{"day.jsonl", 11},
                                  at("08:59:00")};
  EXPECT_EQ(mteval::readableConflict(conflict),
            "conflict M1 key MIR: kept A, refused B (nack.fin, day.jsonl:11)");
  EXPECT_EQ(mteval::jsonConflict(conflict),
            R"({"kind":"conflict","original":"M1","name":"MIR","key":true,"kept":"A",)"
            R"("refused":"B","file":"nack.fin","event":11,"journal":"day.jsonl",)"
            R"("at":"2026-12-21T08:59:00Z"})");
}

}  // namespace
