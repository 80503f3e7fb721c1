#include "Ledger.h"

#include <algorithm>
#include <deque>
#include <nlohmann/json.hpp>
#include <set>

#include "MirKey.h"
#include "RoutingMessageEvaluator.h"

namespace Orvane {
namespace store_detail {
namespace {

using Texts = std::map<std::string, std::string>;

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
    "SELECT id, mqid, ftpid, trn, issuer, mir FROM feedback_originals";

std::string textOf(const Texts& texts) { return nlohmann::json(texts).dump(); }
Texts textsOf(const std::optional<std::string>& text) {
  return nlohmann::json::parse(text.value_or("{}")).get<Texts>();
}

std::string textOf(const std::vector<Conflict>& conflicts) {
  nlohmann::json list = nlohmann::json::array();
  for (const Conflict& conflict : conflicts) {
    list.push_back({{"name", conflict.name},
                    {"key", conflict.key},
                    {"kept", conflict.kept},
                    {"refused", conflict.refused}});
  }
  return list.dump();
}
std::vector<Conflict> conflictsOf(const std::optional<std::string>& text) {
  std::vector<Conflict> conflicts;
  for (const auto& item : nlohmann::json::parse(text.value_or("[]"))) {
    conflicts.push_back(Conflict{item.at("name").get<std::string>(), item.at("key").get<bool>(),
                                 item.at("kept").get<std::string>(),
                                 item.at("refused").get<std::string>()});
  }
  return conflicts;
}

Outcome outcomeNamed(const std::string& name) {
  for (Outcome outcome : {Outcome::kRegistered, Outcome::kMatched, Outcome::kPending,
                          Outcome::kAmbiguous, Outcome::kDuplicate}) {
    if (name == outcomeName(outcome)) return outcome;
  }
  throw StoreError("the store holds an unknown outcome \"" + name + "\"");
}

std::int64_t idOf(const std::optional<std::string>& text) {
  if (!text) throw StoreError("the store returned no id");
  return std::stoll(*text);
}

// A PostgreSQL text cannot hold NUL, and SQLite's would differ from it: refuse such a value
// rather than let the two backends keep different texts.
void requireNoNul(const std::string& text) {
  if (text.find('\0') != std::string::npos) {
    throw StoreError("a key, field or file name holds a NUL character");
  }
}
void requireNoNul(const Texts& texts) {
  for (const auto& item : texts) {
    requireNoNul(item.first);
    requireNoNul(item.second);
  }
}

const std::string* valueIn(const Texts& texts, const std::string& name) {
  const auto found = texts.find(name);
  return found == texts.end() || found->second.empty() ? nullptr : &found->second;
}

}  // namespace

std::vector<Ledger::Original> Ledger::originalsWhere(const std::string& column,
                                                     const SqlParam& value) {
  std::vector<Original> originals;
  for (const SqlRow& row : m_Database.query(
           std::string(kOriginalColumns) + " WHERE " + column + " = $1 ORDER BY id", {value})) {
    Original original;
    original.id = idOf(row[0]);
    for (std::size_t k = 0; k < keyColumns().size(); ++k) {
      if (row[k + 1] && !row[k + 1]->empty()) original.keys[keyColumns()[k].token] = *row[k + 1];
    }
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
  const auto fails = [&](const Original& original) {
    for (const auto& condition : code.conditions) {
      const std::string& name = condition.first;
      if (name.size() > kNullTest.size() &&
          name.compare(name.size() - kNullTest.size(), kNullTest.size(), kNullTest) == 0) {
        const std::string tested = name.substr(0, name.size() - kNullTest.size());
        if (valueIn(original.keys, tested) || valueIn(original.fields, tested)) return true;
        continue;
      }
      const auto keyed = original.keys.find(name);
      const auto field = original.fields.find(name);
      const bool holds = (keyed != original.keys.end() && keyed->second == condition.second) ||
                         (field != original.fields.end() && field->second == condition.second);
      if (!holds) return true;
    }
    return false;
  };
  found.erase(std::remove_if(found.begin(), found.end(), fails), found.end());
  return found;
}

bool Ledger::write(Original& original, const Texts& fields, EventResult& result) {
  bool changed = false;
  for (const auto& field : fields) {
    const auto held = original.fields.find(field.first);
    if (held != original.fields.end()) {
      if (held->second != field.second) {
        result.conflicts.push_back(Conflict{field.first, false, held->second, field.second});
      }
      continue;
    }
    m_Database.run("INSERT INTO feedback_fields (original_id, name, value) VALUES ($1, $2, $3)",
                   {original.id, field.first, field.second});
    original.fields[field.first] = field.second;
    result.fields[field.first] = field.second;
    changed = true;
    // A network acknowledgement's MIR field is the basic header that names the message on the
    // network: the key by which a later MT 012 or 019 finds it.
    const std::string& mirToken = RoutingMessageEvaluator::AGGREGATIONTOKEN_MIR;
    if (field.first != mirToken) continue;
    const std::optional<std::string> mir = mirKeyOf(field.second);
    if (!mir) continue;
    const std::string* heldKey = valueIn(original.keys, mirToken);
    if (heldKey == nullptr) {
      m_Database.run("UPDATE feedback_originals SET mir = $2 WHERE id = $1", {original.id, *mir});
      original.keys[mirToken] = *mir;
    } else if (*heldKey != *mir) {
      result.conflicts.push_back(Conflict{mirToken, true, *heldKey, *mir});
    }
  }
  return changed;
}

void Ledger::record(std::int64_t reply, std::optional<std::int64_t> original, Outcome outcome,
                    const EventResult& result) {
  m_Database.run(
      "INSERT INTO feedback_applications (reply_id, original_id, outcome, fields, conflicts)"
      " VALUES ($1, $2, $3, $4, $5)",
      {reply, original ? SqlParam(*original) : SqlParam(), std::string(outcomeName(outcome)),
       textOf(result.fields), textOf(result.conflicts)});
}

bool Ledger::resolve(std::int64_t reply, const Code& code, std::vector<Original>& found,
                     EventResult& result, bool first) {
  if (found.size() == 1) {
    Original& original = found.front();
    result.outcome = Outcome::kMatched;
    result.original = original.keys[RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID];
    const bool changed = write(original, code.fields, result);
    if (!first) {
      m_Database.run("UPDATE feedback_replies SET state = $2, original_id = $3 WHERE id = $1",
                     {reply, std::string(outcomeName(Outcome::kMatched)), original.id});
    }
    record(reply, original.id, Outcome::kMatched, result);
    return changed;
  }
  if (found.empty()) {
    result.outcome = Outcome::kPending;
    if (first) record(reply, std::nullopt, Outcome::kPending, result);
  } else {
    result.outcome = Outcome::kAmbiguous;
    if (!first) {
      m_Database.run("UPDATE feedback_replies SET state = $2 WHERE id = $1",
                     {reply, std::string(outcomeName(Outcome::kAmbiguous))});
    }
    for (const Original& original : found) record(reply, original.id, Outcome::kAmbiguous, result);
  }
  return false;
}

EventResult Ledger::registerOriginal(const SentMessage& message) {
  if (message.mqid.empty()) throw StoreError("a sent message needs an mqid");
  for (const std::string* text :
       {&message.mqid, &message.correlid, &message.trn, &message.issuer}) {
    requireNoNul(*text);
  }
  EventResult result;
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
    return result;
  }
  result.outcome = Outcome::kRegistered;
  const std::vector<SqlRow> rows = m_Database.query(
      "INSERT INTO feedback_originals (mqid, ftpid, trn, issuer) VALUES ($1, $2, $3, $4)"
      " RETURNING id",
      {message.mqid, message.correlid, message.trn, message.issuer});
  settle(idOf(rows.at(0).at(0)));
  return result;
}

EventResult Ledger::applyReply(const Reply& reply) {
  const Code code{reply.code.getCorrelToken(), reply.code.getCorrelId(), reply.code.getFields(),
                  reply.code.getConditions()};
  for (const std::string* text : {&reply.file, &reply.identity, &code.token, &code.id}) {
    requireNoNul(*text);
  }
  requireNoNul(code.fields);
  requireNoNul(code.conditions);

  EventResult result;
  const std::vector<SqlRow> seen = m_Database.query(
      "SELECT r.state, o.mqid FROM feedback_replies r"
      " LEFT JOIN feedback_originals o ON o.id = r.original_id WHERE r.identity = $1",
      {reply.identity});
  if (!seen.empty()) {
    result.outcome = Outcome::kDuplicate;
    result.original = seen.front()[1];
    return result;
  }
  std::vector<Original> found = candidates(code);
  const Outcome outcome = found.size() == 1 ? Outcome::kMatched
                          : found.empty()   ? Outcome::kPending
                                            : Outcome::kAmbiguous;
  const std::vector<SqlRow> rows = m_Database.query(
      "INSERT INTO feedback_replies"
      " (identity, file, token, correl_id, fields, conditions, state, original_id)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
      {reply.identity, reply.file, code.token, code.id, textOf(code.fields),
       textOf(code.conditions), std::string(outcomeName(outcome)),
       found.size() == 1 ? SqlParam(found.front().id) : SqlParam()});
  if (resolve(idOf(rows.at(0).at(0)), code, found, result, true)) settle(found.front().id);
  return result;
}

void Ledger::settle(std::int64_t first) {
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
          "SELECT id, token, correl_id, fields, conditions FROM feedback_replies"
          " WHERE state = 'pending' AND token = $" +
          std::to_string(params.size() + 1) + " AND correl_id = $" +
          std::to_string(params.size() + 2);
      params.emplace_back(key.token);
      params.emplace_back(*value);
    }
    sql += " ORDER BY id";
    for (const SqlRow& row : m_Database.query(sql, params)) {
      const Code code{row[1].value_or(""), row[2].value_or(""), textsOf(row[3]), textsOf(row[4])};
      std::vector<Original> found = candidates(code);
      if (found.empty()) continue;
      EventResult retried;
      const std::int64_t target = found.front().id;
      if (resolve(idOf(row[0]), code, found, retried, false)) changed.push_back(target);
    }
  }
}

StoreStatus Ledger::status() {
  StoreStatus status;
  std::map<std::int64_t, std::size_t> byId;
  for (const SqlRow& row : m_Database.query(kOriginalColumns)) {
    OriginalStatus original;
    original.mqid = row[1].value_or("");
    original.correlid = row[2].value_or("");
    original.trn = row[3].value_or("");
    original.issuer = row[4].value_or("");
    original.mir = row[5];
    byId[idOf(row[0])] = status.originals.size();
    status.originals.push_back(std::move(original));
  }
  for (const SqlRow& row :
       m_Database.query("SELECT original_id, name, value FROM feedback_fields")) {
    status.originals.at(byId.at(idOf(row[0]))).fields[row[1].value_or("")] = row[2].value_or("");
  }
  for (OriginalStatus& original : status.originals) original.state = stateOf(original.fields);
  std::sort(status.originals.begin(), status.originals.end(),
            [](const OriginalStatus& a, const OriginalStatus& b) { return a.mqid < b.mqid; });

  for (const SqlRow& row : m_Database.query(
           "SELECT file, state FROM feedback_replies WHERE state <> 'matched' ORDER BY id")) {
    status.unresolved.push_back(
        UnresolvedReply{row[0].value_or(""), outcomeNamed(row[1].value_or(""))});
  }
  std::stable_sort(status.unresolved.begin(), status.unresolved.end(),
                   [](const UnresolvedReply& a, const UnresolvedReply& b) {
                     const bool aPending = a.outcome == Outcome::kPending;
                     const bool bPending = b.outcome == Outcome::kPending;
                     if (aPending != bPending) return aPending;
                     return a.file < b.file;
                   });
  return status;
}

std::optional<std::vector<Application>> Ledger::history(const std::string& mqid) {
  if (originalsWhere("mqid", mqid).empty()) return std::nullopt;
  std::vector<Application> applications;
  for (const SqlRow& row : m_Database.query(
           "SELECT r.file, a.outcome, a.fields, a.conflicts FROM feedback_applications a"
           " JOIN feedback_replies r ON r.id = a.reply_id"
           " JOIN feedback_originals o ON o.id = a.original_id"
           " WHERE o.mqid = $1 ORDER BY a.id",
           {mqid})) {
    applications.push_back(Application{row[0].value_or(""), outcomeNamed(row[1].value_or("")),
                                       textsOf(row[2]), conflictsOf(row[3])});
  }
  return applications;
}

}  // namespace store_detail
}  // namespace Orvane
