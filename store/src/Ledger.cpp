#include "Ledger.h"

#include <algorithm>
#include <cassert>
#include <deque>

#include "MirKey.h"
#include "RoutingMessageEvaluator.h"
#include "Schema.h"
#include "StoredText.h"

namespace Orvane {
namespace store_detail {
namespace {

// The suffix that makes a condition's name a test that a key or field is absent or empty.
const std::string kNullTest = " IS NULL";

// The keys of an original: the token that names each, and its column.
struct KeyColumn {
  const std::string& token;
  const char* column;
};
const std::vector<KeyColumn>& keyColumns() {
  static const std::vector<KeyColumn> columns = {
      {RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID, "mqid"},
      {RoutingMessageEvaluator::AGGREGATIONTOKEN_FTPID, "ftpid"},
      {RoutingMessageEvaluator::AGGREGATIONTOKEN_TRN, "trn"},
      {RoutingMessageEvaluator::AGGREGATIONTOKEN_ISSUER, "issuer"},
      {RoutingMessageEvaluator::AGGREGATIONTOKEN_MIR, "mir"},
  };
  return columns;
}

// The columns of the pending replies that settle retries.
const char* const kPendingColumns =
    "SELECT id, token, correl_id, fields, conditions, file, journal, line, nack, received_at,"
    " identity FROM feedback_replies";

// An empty value is no value: not held, not written, not a condition's text.
const std::string* valueIn(const Texts& texts, const std::string& name) {
  const auto found = texts.find(name);
  return found == texts.end() || found->second.empty() ? nullptr : &found->second;
}

SqlParam sourceJournal(const std::optional<EventSource>& source) {
  return source ? SqlParam(source->journal) : SqlParam();
}
SqlParam sourceLine(const std::optional<EventSource>& source) {
  return source ? SqlParam(static_cast<std::int64_t>(source->line)) : SqlParam();
}

// The pending replies, by the literal that the partial index names, so that the planner of
// either database sees that the index covers the query.
std::string pendingTest() {
  return "outcome = " + std::to_string(storedOutcome(Outcome::kPending));
}

}  // namespace

SqlStatement Ledger::originalsWhere(const std::string& column, const SqlParam& value) const {
  // Each original's fields in its own row, by a subquery on the fields' key: one statement,
  // whatever the planner knows of the tables.
  return SqlStatement{
      "SELECT o.id, o.mqid, o.ftpid, o.trn, o.issuer, o.mir, o.nacked, o.state, o.answered_at,"
      " o.closed_at, (SELECT " +
          m_Database.jsonObjectOf("f.name", "f.value") +
          " FROM feedback_fields f WHERE f.original_id = o.id) FROM feedback_originals o WHERE o." +
          column + " = $1 ORDER BY o.id",
      {value}};
}

std::vector<Ledger::Original> Ledger::originalsOf(const std::vector<SqlRow>& rows) {
  std::vector<Original> originals;
  for (const SqlRow& row : rows) {
    Original original;
    original.id = integerStored(row[0]);
    for (std::size_t k = 0; k < keyColumns().size(); ++k) {
      if (row[k + 1] && !row[k + 1]->empty()) original.keys[keyColumns()[k].token] = *row[k + 1];
    }
    original.nacked = integerStored(row[6]) != 0;
    original.state = stateStored(integerStored(row[7]));
    original.answered = row[8].has_value();
    original.closed = row[9].has_value();
    original.fields = textsStored(row[10]);
    originals.push_back(std::move(original));
  }
  return originals;
}

std::optional<SqlStatement> Ledger::candidatesOf(const Code& code) const {
  // An empty id names no message: it would otherwise find every original without that key.
  if (code.id.empty()) return std::nullopt;
  const auto key = std::find_if(keyColumns().begin(), keyColumns().end(),
                                [&](const KeyColumn& k) { return k.token == code.token; });
  if (key == keyColumns().end()) return std::nullopt;
  return originalsWhere(key->column, code.id);
}

std::vector<Ledger::Original> Ledger::candidates(const Code& code) {
  const std::optional<SqlStatement> read = candidatesOf(code);
  if (!read) return {};
  return satisfying(code, originalsOf(m_Database.query(read->sql, read->params)));
}

std::vector<Ledger::Original> Ledger::satisfying(const Code& code, std::vector<Original> found) {
  const auto present = [](const Original& original, const std::string& name) {
    return valueIn(original.keys, name) != nullptr || valueIn(original.fields, name) != nullptr;
  };
  const auto fails = [&](const Original& original) {
    for (const auto& condition : code.conditions) {
      const std::string& name = condition.first;
      if (name.size() > kNullTest.size() &&
          name.compare(name.size() - kNullTest.size(), kNullTest.size(), kNullTest) == 0) {
        if (present(original, name.substr(0, name.size() - kNullTest.size()))) return true;
        continue;
      }
      // A condition on an empty text holds where the key or field is absent.
      if (condition.second.empty()) {
        if (present(original, name)) return true;
        continue;
      }
      const std::string* keyed = valueIn(original.keys, name);
      const std::string* field = valueIn(original.fields, name);
      if (!(keyed && *keyed == condition.second) && !(field && *field == condition.second)) {
        return true;
      }
    }
    return false;
  };
  found.erase(std::remove_if(found.begin(), found.end(), fails), found.end());
  return found;
}

SqlStatement Ledger::pendingFor(const Texts& keys) {
  // One branch per key, so that each searches the index of pending replies.
  SqlStatement read;
  for (const KeyColumn& key : keyColumns()) {
    const std::string* value = valueIn(keys, key.token);
    if (value == nullptr) continue;
    read.sql += read.sql.empty() ? "" : " UNION ALL ";
    read.sql += std::string(kPendingColumns) + " WHERE " + pendingTest() + " AND token = $" +
                std::to_string(read.params.size() + 1) + " AND correl_id = $" +
                std::to_string(read.params.size() + 2);
    read.params.emplace_back(key.token);
    read.params.emplace_back(*value);
  }
  assert(!read.sql.empty());  // an original has its mqid
  read.sql += " ORDER BY id";
  return read;
}

bool Ledger::write(Original& original, const StoredReply& reply, EventResult& entry) {
  const std::string& swiftCode = RoutingMessageEvaluator::AGGREGATIONTOKEN_SWIFTCODE;
  const std::string& tfdCode = RoutingMessageEvaluator::AGGREGATIONTOKEN_TFDCODE;
  const std::string& mirToken = RoutingMessageEvaluator::AGGREGATIONTOKEN_MIR;
  bool changed = false;
  bool answered = false;
  bool closed = false;
  for (const auto& field : reply.code.fields) {
    if (field.second.empty()) continue;
    const std::string* held = valueIn(original.fields, field.first);
    if (held != nullptr) {
      if (*held != field.second) {
        entry.conflicts.push_back(Conflict{field.first, false, *held, field.second});
      }
      continue;
    }
    // A NACK without code answered first: its "no code" stays.
    if (field.first == swiftCode && original.nacked) {
      entry.conflicts.push_back(Conflict{field.first, false, std::string(), field.second});
      continue;
    }
    m_Database.run("INSERT INTO feedback_fields (original_id, name, value) VALUES ($1, $2, $3)",
                   {original.id, field.first, field.second});
    original.fields[field.first] = field.second;
    entry.fields[field.first] = field.second;
    changed = true;
    answered = answered || field.first == swiftCode;
    closed = closed || field.first == tfdCode;
    // A network acknowledgement's MIR field is the basic header that names the message on the
    // network: the key by which a later MT 012 or 019 finds it.
    if (field.first != mirToken) continue;
    const std::optional<std::string> mir = mirKeyOf(field.second);
    if (!mir) continue;
    const std::string* heldKey = valueIn(original.keys, mirToken);
    if (heldKey == nullptr) {
      m_Database.run("UPDATE feedback_originals SET mir = $2 WHERE id = $1", {original.id, *mir});
      original.keys[mirToken] = *mir;
    } else if (*heldKey != *mir) {
      entry.conflicts.push_back(Conflict{mirToken, true, *heldKey, *mir});
    }
  }
  // A NACK rejects its original with or without an error code: a network answer (its code
  // names SWIFTCODE) that the evaluator calls a NACK and that carries no code.
  if (reply.nack && reply.code.fields.count(swiftCode) != 0 &&
      valueIn(reply.code.fields, swiftCode) == nullptr) {
    if (const std::string* held = valueIn(original.fields, swiftCode)) {
      entry.conflicts.push_back(Conflict{swiftCode, false, *held, std::string()});
    } else if (!original.nacked) {
      original.nacked = true;
      answered = true;
      changed = true;
    }
  }
  if (!changed) return false;
  original.state = stateOf(original.fields, original.nacked);
  const SqlParam receivedAt = storedTime(reply.receivedAt);
  m_Database.run(
      "UPDATE feedback_originals SET state = $2, nacked = $3,"
      " answered_at = COALESCE(answered_at, $4), closed_at = COALESCE(closed_at, $5)"
      " WHERE id = $1",
      {original.id, storedState(original.state), std::int64_t{original.nacked ? 1 : 0},
       answered && !original.answered ? receivedAt : SqlParam(),
       closed && !original.closed ? receivedAt : SqlParam()});
  original.answered = original.answered || answered;
  original.closed = original.closed || closed;
  return true;
}

void Ledger::record(const Original& original, const StoredReply* reply, Outcome outcome,
                    const std::string& file, const EventResult& entry, const Cause& cause) {
  // A row this transaction inserted is found by its unique key rather than read back.
  const std::string originalId =
      original.id != 0 ? "$1" : "(SELECT id FROM feedback_originals WHERE mqid = $1)";
  const SqlParam originalKey =
      original.id != 0
          ? SqlParam(original.id)
          : SqlParam(*valueIn(original.keys, RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID));
  const std::string replyId = reply == nullptr || reply->id != 0
                                  ? "$2"
                                  : "(SELECT id FROM feedback_replies WHERE identity = $2)";
  const SqlParam replyKey = reply == nullptr ? SqlParam()
                            : reply->id != 0 ? SqlParam(reply->id)
                                             : SqlParam(reply->identity);
  const SqlStatement history{
      "INSERT INTO feedback_history (original_id, reply_id, outcome, file, fields, journal, line,"
      " at) VALUES (" +
          originalId + ", " + replyId + ", $3, $4, $5, $6, $7, $8)",
      {originalKey, replyKey, storedOutcome(outcome), file, storedTexts(entry.fields),
       sourceJournal(cause.source), sourceLine(cause.source), storedTime(cause.at)}};
  if (entry.conflicts.empty()) {
    m_Database.run(history.sql, history.params);
    return;
  }
  // Conflicts come with an original that was there before, so its id is known.
  assert(original.id != 0);
  const std::vector<SqlRow> rows = m_Database.query(history.sql + " RETURNING id", history.params);
  const std::int64_t historyId = integerStored(rows.at(0).at(0));
  for (const Conflict& conflict : entry.conflicts) {
    m_Database.run(
        "INSERT INTO feedback_conflicts (history_id, original_id, name, is_key, kept, refused)"
        " VALUES ($1, $2, $3, $4, $5, $6)",
        {historyId, original.id, conflict.name, std::int64_t{conflict.key ? 1 : 0}, conflict.kept,
         conflict.refused});
  }
}

bool Ledger::resolve(const StoredReply& reply, std::vector<Original>& found, EventResult& result,
                     const Cause& cause, bool first) {
  if (found.size() == 1) {
    Original& original = found.front();
    result.outcome = Outcome::kMatched;
    result.original = original.keys[RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID];
    const bool changed = write(original, reply, result);
    if (!first) {
      m_Database.run(
          "UPDATE feedback_replies SET outcome = $2, original_id = $3, applied_at = $4"
          " WHERE id = $1",
          {reply.id, storedOutcome(Outcome::kMatched), original.id, storedTime(cause.at)});
      cause.result.resolved.push_back(ResolvedReply{reply.source, reply.file, *result.original});
    }
    record(original, &reply, Outcome::kMatched, reply.file, result, cause);
    return changed;
  }
  if (found.empty()) {
    result.outcome = Outcome::kPending;
    return false;
  }
  result.outcome = Outcome::kAmbiguous;
  if (!first) {
    m_Database.run("UPDATE feedback_replies SET outcome = $2, applied_at = $3 WHERE id = $1",
                   {reply.id, storedOutcome(Outcome::kAmbiguous), storedTime(cause.at)});
  }
  for (const Original& original : found) {
    record(original, &reply, Outcome::kAmbiguous, reply.file, EventResult(), cause);
  }
  return false;
}

EventResult Ledger::registerOriginal(const SentMessage& message, StoreTime at) {
  EventResult result;
  const Cause cause{at, message.origin.source, result};
  result.original = message.mqid;
  // The original it may already be, and the pending replies that its keys would resolve, in
  // one wait.
  Original registered;
  registered.keys = {{RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID, message.mqid},
                     {RoutingMessageEvaluator::AGGREGATIONTOKEN_FTPID, message.correlid},
                     {RoutingMessageEvaluator::AGGREGATIONTOKEN_TRN, message.trn},
                     {RoutingMessageEvaluator::AGGREGATIONTOKEN_ISSUER, message.issuer}};
  std::vector<SqlStatement> reads = {originalsWhere("mqid", message.mqid)};
  if (mayHavePending()) reads.push_back(pendingFor(registered.keys));
  std::vector<std::vector<SqlRow>> read = m_Database.queryEach(reads);
  const std::vector<Original> known = originalsOf(read[0]);
  if (!known.empty()) {
    result.outcome = Outcome::kDuplicate;
    const Original& original = known.front();
    const std::pair<const std::string&, const std::string&> keys[] = {
        {RoutingMessageEvaluator::AGGREGATIONTOKEN_FTPID, message.correlid},
        {RoutingMessageEvaluator::AGGREGATIONTOKEN_TRN, message.trn},
        {RoutingMessageEvaluator::AGGREGATIONTOKEN_ISSUER, message.issuer}};
    for (const auto& key : keys) {
      const auto held = original.keys.find(key.first);
      const std::string kept = held == original.keys.end() ? std::string() : held->second;
      if (kept != key.second)
        result.conflicts.push_back(Conflict{key.first, true, kept, key.second});
    }
    // A registration again is history only when it brought other keys.
    if (!result.conflicts.empty()) {
      record(original, nullptr, Outcome::kDuplicate, message.file, result, cause);
    }
    return result;
  }
  result.outcome = Outcome::kRegistered;
  m_Database.run(
      "INSERT INTO feedback_originals (mqid, ftpid, trn, issuer, state, sent_at)"
      " VALUES ($1, $2, $3, $4, $5, $6)",
      {message.mqid, message.correlid, message.trn, message.issuer, storedState(State::kSent),
       storedTime(at)});
  record(registered, nullptr, Outcome::kRegistered, message.file, result, cause);
  if (read.size() > 1) settle(registered.keys, cause, std::move(read[1]));
  return result;
}

EventResult Ledger::applyReply(const Reply& reply, StoreTime at) {
  EventResult result;
  const Cause cause{at, reply.origin.source, result};
  const StoredReply stored{0,
                           reply.identity,
                           reply.file,
                           reply.origin.source,
                           Code{reply.code.getCorrelToken(), reply.code.getCorrelId(),
                                reply.code.getFields(), reply.code.getConditions()},
                           reply.nack,
                           at};
  // Whether it arrived before, and the originals it would find, in one wait.
  std::vector<SqlStatement> reads = {
      SqlStatement{"SELECT o.mqid FROM feedback_replies r"
                   " LEFT JOIN feedback_originals o ON o.id = r.original_id WHERE r.identity = $1",
                   {reply.identity}}};
  if (std::optional<SqlStatement> candidates = candidatesOf(stored.code)) {
    reads.push_back(std::move(*candidates));
  }
  const std::vector<std::vector<SqlRow>> read = m_Database.queryEach(reads);
  if (!read[0].empty()) {
    result.outcome = Outcome::kDuplicate;
    result.original = read[0].front()[0];
    return result;
  }
  std::vector<Original> found =
      read.size() > 1 ? satisfying(stored.code, originalsOf(read[1])) : std::vector<Original>();
  const Outcome outcome = found.size() == 1 ? Outcome::kMatched
                          : found.empty()   ? Outcome::kPending
                                            : Outcome::kAmbiguous;
  // Not read back: the reply's history finds it by its identity.
  m_Database.run(
      "INSERT INTO feedback_replies"
      " (identity, file, token, correl_id, fields, conditions, outcome, original_id, nack,"
      " journal, line, received_at, applied_at)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
      {reply.identity, stored.file, stored.code.token, stored.code.id,
       storedTexts(stored.code.fields), storedTexts(stored.code.conditions), storedOutcome(outcome),
       found.size() == 1 ? SqlParam(found.front().id) : SqlParam(),
       std::int64_t{reply.nack ? 1 : 0}, sourceJournal(stored.source), sourceLine(stored.source),
       storedTime(at), found.empty() ? SqlParam() : storedTime(at)});
  if (outcome == Outcome::kPending) m_PendingMayExist = true;
  if (resolve(stored, found, result, cause, true)) settle(found.front().keys, cause);
  return result;
}

bool Ledger::mayHavePending() {
  if (!m_PendingMayExist) {
    // Under SERIALIZABLE this read conflicts with a concurrent transaction that keeps a reply
    // pending, so that no reply waits unseen for an original registered here.
    m_PendingMayExist = !m_Database
                             .query("SELECT id FROM feedback_replies WHERE " + pendingTest() +
                                    " ORDER BY token, correl_id LIMIT 1")
                             .empty();
  }
  return *m_PendingMayExist;
}

void Ledger::settle(const Texts& first, const Cause& cause,
                    std::optional<std::vector<SqlRow>> firstPending) {
  if (!mayHavePending()) return;
  // The keys of the originals that changed, as this transaction holds them: none is read again.
  std::deque<Texts> changed{first};
  while (!changed.empty()) {
    const Texts keys = std::move(changed.front());
    changed.pop_front();
    std::vector<SqlRow> pending;
    if (firstPending) {
      pending = std::move(*firstPending);
      firstPending.reset();
    } else {
      const SqlStatement read = pendingFor(keys);
      pending = m_Database.query(read.sql, read.params);
    }
    for (const SqlRow& row : pending) {
      const StoredReply reply{
          integerStored(row[0]),
          row[10].value_or(""),
          row[5].value_or(""),
          sourceStored(row[6], row[7]),
          Code{row[1].value_or(""), row[2].value_or(""), textsStored(row[3]), textsStored(row[4])},
          integerStored(row[8]) != 0,
          timeStored(row[9]).value_or(cause.at)};
      std::vector<Original> found = candidates(reply.code);
      if (found.empty()) continue;
      EventResult retried;
      if (resolve(reply, found, retried, cause, false)) changed.push_back(found.front().keys);
    }
  }
}

}  // namespace store_detail
}  // namespace Orvane
