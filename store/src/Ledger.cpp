#include "Ledger.h"

#include <algorithm>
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

const char* const kOriginalColumns =
    "SELECT id, mqid, ftpid, trn, issuer, mir, nacked, state, answered_at, closed_at"
    " FROM feedback_originals";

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

std::vector<Ledger::Original> Ledger::originalsWhere(const std::string& column,
                                                     const SqlParam& value) {
  std::vector<Original> originals;
  for (const SqlRow& row : m_Database.query(
           std::string(kOriginalColumns) + " WHERE " + column + " = $1 ORDER BY id", {value})) {
    Original original;
    original.id = integerStored(row[0]);
    for (std::size_t k = 0; k < keyColumns().size(); ++k) {
      if (row[k + 1] && !row[k + 1]->empty()) original.keys[keyColumns()[k].token] = *row[k + 1];
    }
    original.nacked = integerStored(row[6]) != 0;
    original.state = stateStored(integerStored(row[7]));
    original.answered = row[8].has_value();
    original.closed = row[9].has_value();
    for (const SqlRow& field : m_Database.query(
             "SELECT name, value FROM feedback_fields WHERE original_id = $1", {original.id})) {
      original.fields[field[0].value_or("")] = field[1].value_or("");
    }
    originals.push_back(std::move(original));
  }
  return originals;
}

std::vector<Ledger::Original> Ledger::candidates(const Code& code) {
  // An empty id names no message: it would otherwise find every original without that key.
  if (code.id.empty()) return {};
  const auto key = std::find_if(keyColumns().begin(), keyColumns().end(),
                                [&](const KeyColumn& k) { return k.token == code.token; });
  if (key == keyColumns().end()) return {};
  std::vector<Original> found = originalsWhere(key->column, code.id);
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

void Ledger::record(std::int64_t original, std::optional<std::int64_t> reply, Outcome outcome,
                    const std::string& file, const EventResult& entry, const Cause& cause) {
  const std::vector<SqlRow> rows = m_Database.query(
      "INSERT INTO feedback_history (original_id, reply_id, outcome, file, fields, journal, line,"
      " at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
      {original, reply ? SqlParam(*reply) : SqlParam(), storedOutcome(outcome), file,
       storedTexts(entry.fields), sourceJournal(cause.source), sourceLine(cause.source),
       storedTime(cause.at)});
  const std::int64_t history = integerStored(rows.at(0).at(0));
  for (const Conflict& conflict : entry.conflicts) {
    m_Database.run(
        "INSERT INTO feedback_conflicts (history_id, original_id, name, is_key, kept, refused)"
        " VALUES ($1, $2, $3, $4, $5, $6)",
        {history, original, conflict.name, std::int64_t{conflict.key ? 1 : 0}, conflict.kept,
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
    record(original.id, reply.id, Outcome::kMatched, reply.file, result, cause);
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
    record(original.id, reply.id, Outcome::kAmbiguous, reply.file, EventResult(), cause);
  }
  return false;
}

EventResult Ledger::registerOriginal(const SentMessage& message, StoreTime at) {
  EventResult result;
  const Cause cause{at, message.origin.source, result};
  result.original = message.mqid;
  const std::vector<Original> known = originalsWhere("mqid", message.mqid);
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
      record(original.id, std::nullopt, Outcome::kDuplicate, message.file, result, cause);
    }
    return result;
  }
  result.outcome = Outcome::kRegistered;
  const std::vector<SqlRow> rows = m_Database.query(
      "INSERT INTO feedback_originals (mqid, ftpid, trn, issuer, state, sent_at)"
      " VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
      {message.mqid, message.correlid, message.trn, message.issuer, storedState(State::kSent),
       storedTime(at)});
  const std::int64_t id = integerStored(rows.at(0).at(0));
  record(id, std::nullopt, Outcome::kRegistered, message.file, result, cause);
  settle(id, cause);
  return result;
}

EventResult Ledger::applyReply(const Reply& reply, StoreTime at) {
  EventResult result;
  const Cause cause{at, reply.origin.source, result};
  const std::vector<SqlRow> seen = m_Database.query(
      "SELECT o.mqid FROM feedback_replies r"
      " LEFT JOIN feedback_originals o ON o.id = r.original_id WHERE r.identity = $1",
      {reply.identity});
  if (!seen.empty()) {
    result.outcome = Outcome::kDuplicate;
    result.original = seen.front()[0];
    return result;
  }
  StoredReply stored{0,
                     reply.file,
                     reply.origin.source,
                     Code{reply.code.getCorrelToken(), reply.code.getCorrelId(),
                          reply.code.getFields(), reply.code.getConditions()},
                     reply.nack,
                     at};
  std::vector<Original> found = candidates(stored.code);
  const Outcome outcome = found.size() == 1 ? Outcome::kMatched
                          : found.empty()   ? Outcome::kPending
                                            : Outcome::kAmbiguous;
  const std::vector<SqlRow> rows = m_Database.query(
      "INSERT INTO feedback_replies"
      " (identity, file, token, correl_id, fields, conditions, outcome, original_id, nack,"
      " journal, line, received_at, applied_at)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13) RETURNING id",
      {reply.identity, stored.file, stored.code.token, stored.code.id,
       storedTexts(stored.code.fields), storedTexts(stored.code.conditions), storedOutcome(outcome),
       found.size() == 1 ? SqlParam(found.front().id) : SqlParam(),
       std::int64_t{reply.nack ? 1 : 0}, sourceJournal(stored.source), sourceLine(stored.source),
       storedTime(at), found.empty() ? SqlParam() : storedTime(at)});
  stored.id = integerStored(rows.at(0).at(0));
  if (resolve(stored, found, result, cause, true)) settle(found.front().id, cause);
  return result;
}

void Ledger::settle(std::int64_t first, const Cause& cause) {
  std::deque<std::int64_t> changed{first};
  while (!changed.empty()) {
    const std::int64_t id = changed.front();
    changed.pop_front();
    const std::vector<Original> originals = originalsWhere("id", id);
    if (originals.empty()) continue;
    // The pending replies whose token and id name one of this original's keys: one branch per
    // key, so that each searches the index of pending replies.
    std::string sql;
    std::vector<SqlParam> params;
    for (const KeyColumn& key : keyColumns()) {
      const std::string* value = valueIn(originals.front().keys, key.token);
      if (value == nullptr) continue;
      sql += sql.empty() ? "" : " UNION ALL ";
      sql +=
          "SELECT id, token, correl_id, fields, conditions, file, journal, line, nack,"
          " received_at FROM feedback_replies WHERE " +
          pendingTest() + " AND token = $" + std::to_string(params.size() + 1) +
          " AND correl_id = $" + std::to_string(params.size() + 2);
      params.emplace_back(key.token);
      params.emplace_back(*value);
    }
    sql += " ORDER BY id";
    for (const SqlRow& row : m_Database.query(sql, params)) {
      const StoredReply reply{
          integerStored(row[0]),
          row[5].value_or(""),
          sourceStored(row[6], row[7]),
          Code{row[1].value_or(""), row[2].value_or(""), textsStored(row[3]), textsStored(row[4])},
          integerStored(row[8]) != 0,
          timeStored(row[9]).value_or(cause.at)};
      std::vector<Original> found = candidates(reply.code);
      if (found.empty()) continue;
      EventResult retried;
      const std::int64_t target = found.front().id;
      if (resolve(reply, found, retried, cause, false)) changed.push_back(target);
    }
  }
}

}  // namespace store_detail
}  // namespace Orvane
