#include "BatchView.h"

#include <algorithm>
#include <cassert>

#include "RoutingMessageEvaluator.h"
#include "Schema.h"
#include "StoredText.h"

namespace Orvane {
namespace store_detail {
namespace {

// Rows that one statement inserts at most: bounds its parameters on either backend.
const std::size_t kRowsPerInsert = 64;

const char* const kOriginalColumns =
    "SELECT o.id, o.mqid, o.ftpid, o.trn, o.issuer, o.mir, o.nacked, o.state, o.answered_at,"
    " o.closed_at, ";
const char* const kPendingColumns =
    "SELECT id, token, correl_id, fields, conditions, file, journal, line, nack, received_at,"
    " identity FROM feedback_replies";

const char* columnOf(const std::string& token) {
  for (const KeyColumn& key : keyColumns()) {
    if (key.token == token) return key.column;
  }
  return nullptr;
}

// The pending replies, by the literal that the partial index names, so that the planner of
// either database sees that the index covers the query.
std::string pendingTest() {
  return "outcome = " + std::to_string(storedOutcome(Outcome::kPending));
}

SqlParam optionalText(const std::map<std::string, std::string>& texts, const std::string& name) {
  const auto found = texts.find(name);
  return found == texts.end() || found->second.empty() ? SqlParam() : SqlParam(found->second);
}

SqlParam sourceJournal(const std::optional<EventSource>& source) {
  return source ? SqlParam(source->journal) : SqlParam();
}
SqlParam sourceLine(const std::optional<EventSource>& source) {
  return source ? SqlParam(static_cast<std::int64_t>(source->line)) : SqlParam();
}

// Originals in the order they were registered: those of the store by id, then the batch's own.
bool registeredBefore(const Original* a, const Original* b) {
  if (a->registered != b->registered) return b->registered;
  return a->registered ? a->sequence < b->sequence : a->id < b->id;
}
bool arrivedEarlier(const StoredReply* a, const StoredReply* b) {
  if (a->arrived != b->arrived) return b->arrived;
  return a->arrived ? a->sequence < b->sequence : a->id < b->id;
}

template <typename T, typename Less>
void insertSorted(std::vector<T*>& items, T* item, Less less) {
  items.insert(std::upper_bound(items.begin(), items.end(), item, less), item);
}

}  // namespace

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

void BatchView::readAhead(const Foreseen& foreseen) {
  Reads reads;
  reads.originals = foreseen.keys;
  reads.originals.insert(reads.originals.end(), foreseen.named.begin(), foreseen.named.end());
  reads.exclusive.insert(foreseen.named.begin(), foreseen.named.end());
  reads.waiting = foreseen.waiting;
  for (const Key& key : foreseen.creating) {
    reads.waiting.push_back(key);
    reads.shared.insert(key);
    if (key.first == RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID) reads.originals.push_back(key);
  }
  reads.identities = foreseen.identities;
  read(std::move(reads));
}

void BatchView::read(Reads wanted) {
  // The locks first, each key once, in one order for every transaction (the map's), so that
  // transactions taking their first locks never wait for each other in a circle.
  std::map<std::string, bool> locks;  // "TOKEN=value" -> exclusive
  for (const Key& key : wanted.exclusive) {
    const auto held = m_Locked.find(key);
    if (held != m_Locked.end() && held->second) continue;
    // Read again under the lock: an original of that key may have come since.
    m_ReadOriginals.erase(key);
    locks[key.first + "=" + key.second] = true;
    m_Locked[key] = true;
  }
  for (const Key& key : wanted.shared) {
    if (m_Locked.emplace(key, false).second) locks.emplace(key.first + "=" + key.second, false);
  }

  // Each key once, and none read before.
  std::map<std::string, std::vector<std::string>> originalsByToken;
  for (Key& key : wanted.originals) {
    assert(columnOf(key.first) != nullptr && !key.second.empty());
    if (m_ReadOriginals.insert(key).second) {
      originalsByToken[key.first].push_back(std::move(key.second));
    }
  }
  std::map<std::string, std::vector<std::string>> waitingByToken;
  for (Key& key : wanted.waiting) {
    if (m_ReadPending.insert(key).second)
      waitingByToken[key.first].push_back(std::move(key.second));
  }
  std::vector<std::string> unread;
  for (std::string& identity : wanted.identities) {
    if (m_ReadIdentities.insert(identity).second) unread.push_back(std::move(identity));
  }

  std::vector<SqlStatement> reads;
  std::size_t next = 0;  // the first statement whose rows are wanted
  if (!locks.empty()) {
    std::vector<std::string> keys;
    std::vector<bool> exclusive;
    for (const auto& key : locks) {
      keys.push_back(key.first);
      exclusive.push_back(key.second);
    }
    if (std::optional<SqlStatement> statement = m_Database.lockKeys(keys, exclusive)) {
      reads.push_back(std::move(*statement));
      ++next;
    }
  }
  // The originals read may change: locked against a concurrent change, and read once the
  // lock is held, so that what is read is what the change starts from.
  const std::string rowLock = m_Database.lockRows();
  if (!rowLock.empty() && !originalsByToken.empty()) {
    // Found by each key's index, then locked in the order of their ids.
    SqlStatement locked{"SELECT o.id FROM feedback_originals o WHERE o.id = ANY(ARRAY(", {}};
    for (const auto& token : originalsByToken) {
      locked.sql += (locked.params.empty() ? "" : " UNION ALL ") +
                    std::string("SELECT k.id FROM ") +
                    m_Database.rowsWithOneOf("feedback_originals", "k", columnOf(token.first),
                                             locked.params.size() + 1);
      locked.params.push_back(m_Database.listOf(token.second));
    }
    locked.sql += "))";
    locked.sql += " ORDER BY o.id" + rowLock;
    reads.push_back(std::move(locked));
    ++next;
  }
  // Once a transaction; again after locking originals that the store's answer so far did not
  // cover, where concurrent transactions do not exclude each other otherwise (a reply that
  // waits for such an original has it locked while it decides).
  const bool probe = !m_PendingMayExist.has_value() ||
                     (!*m_PendingMayExist && !rowLock.empty() && !originalsByToken.empty());
  if (probe) {
    reads.push_back({"SELECT id FROM feedback_replies WHERE " + pendingTest() +
                         " ORDER BY token, correl_id LIMIT 1",
                     {}});
  }
  for (const auto& token : originalsByToken) {
    reads.push_back(
        {kOriginalColumns + std::string("(SELECT ") + m_Database.jsonObjectOf("f.name", "f.value") +
             " FROM feedback_fields f WHERE f.original_id = o.id) FROM " +
             m_Database.rowsWithOneOf("feedback_originals", "o", columnOf(token.first), 1) +
             " ORDER BY o.id",
         {m_Database.listOf(token.second)}});
  }
  // Sent with the probe, whose answer they would otherwise wait for: reading none costs as much.
  // A pending reply read is locked, so that of two transactions that would resolve it one
  // does, and the other finds it resolved.
  const bool waiting = probe || *m_PendingMayExist;
  if (waiting) {
    for (const auto& token : waitingByToken) {
      reads.push_back({std::string(kPendingColumns) + " WHERE " + pendingTest() +
                           " AND token = $1 AND correl_id" + m_Database.oneOf(2) + " ORDER BY id" +
                           rowLock,
                       {token.first, m_Database.listOf(token.second)}});
    }
  } else {
    for (const auto& token : waitingByToken) {
      for (const std::string& value : token.second) m_SkippedPending.emplace(token.first, value);
    }
  }
  if (!unread.empty()) {
    reads.push_back(
        {"SELECT r.identity,"
         " (SELECT o.mqid FROM feedback_originals o WHERE o.id = r.original_id)"
         " FROM " +
             m_Database.rowsWithOneOf("feedback_replies", "r", "identity", 1),
         {m_Database.listOf(unread)}});
  }
  if (reads.empty()) return;
  const std::vector<std::vector<SqlRow>> rows = m_Database.queryEach(reads);
  if (probe) {
    const bool found = !rows[next++].empty();
    // Keys whose pending replies were taken to be none are read when next asked.
    if (found && m_PendingMayExist == false) {
      for (const Key& key : m_SkippedPending) m_ReadPending.erase(key);
      m_SkippedPending.clear();
    }
    m_PendingMayExist = found;
  }
  for (std::size_t t = 0; t < originalsByToken.size(); ++t) {
    for (const SqlRow& row : rows[next++]) {
      const std::int64_t id = integerStored(row[0]);
      if (m_OriginalsById.count(id) != 0) continue;  // the batch's view of it stands
      Original original;
      original.id = id;
      for (std::size_t k = 0; k < keyColumns().size(); ++k) {
        if (row[k + 1] && !row[k + 1]->empty()) original.keys[keyColumns()[k].token] = *row[k + 1];
      }
      original.nacked = integerStored(row[6]) != 0;
      original.state = stateStored(integerStored(row[7]));
      original.answered = row[8].has_value();
      original.closed = row[9].has_value();
      original.fields = textsStored(row[10]);
      Original& adopted = adopt(std::move(original));
      m_OriginalsById[id] = &adopted;
    }
  }
  if (waiting) {
    for (std::size_t t = 0; t < waitingByToken.size(); ++t) {
      for (const SqlRow& row : rows[next++]) {
        const std::int64_t id = integerStored(row[0]);
        if (m_RepliesById.count(id) != 0) continue;
        StoredReply reply;
        reply.id = id;
        reply.identity = row[10].value_or("");
        reply.file = row[5].value_or("");
        reply.source = sourceStored(row[6], row[7]);
        reply.code = Code{row[1].value_or(""), row[2].value_or(""), textsStored(row[3]),
                          textsStored(row[4])};
        reply.nack = integerStored(row[8]) != 0;
        reply.receivedAt = timeStored(row[9]);
        m_Replies.push_back(std::move(reply));
        StoredReply& stored = m_Replies.back();
        m_RepliesById[id] = &stored;
        m_RepliesByIdentity[stored.identity] = &stored;
        insertSorted(m_PendingByKey[Key(stored.code.token, stored.code.id)], &stored,
                     arrivedEarlier);
      }
    }
  }
  if (!unread.empty()) {
    for (const SqlRow& row : rows[next++]) {
      m_ArrivedBefore[row[0].value_or("")] = row[1].value_or("");
    }
  }
}

Original& BatchView::adopt(Original original) {
  m_Originals.push_back(std::move(original));
  Original& adopted = m_Originals.back();
  for (const auto& key : adopted.keys) {
    insertSorted(m_OriginalsByKey[key], &adopted, registeredBefore);
  }
  return adopted;
}

std::vector<Original*> BatchView::originalsWith(const std::string& token, const std::string& value,
                                                bool arriving) {
  const Key key(token, value);
  const auto held = m_Locked.find(key);
  if (m_ReadOriginals.count(key) == 0 || (arriving && (held == m_Locked.end() || !held->second))) {
    Reads reads;
    reads.originals.push_back(key);
    if (arriving) reads.exclusive.insert(key);
    read(std::move(reads));
  }
  const auto found = m_OriginalsByKey.find(key);
  return found == m_OriginalsByKey.end() ? std::vector<Original*>() : found->second;
}

bool BatchView::mayHavePending() {
  if (!m_PendingMayExist) read(Reads());
  return *m_PendingMayExist;
}

std::vector<StoredReply*> BatchView::pendingFor(const std::map<std::string, std::string>& keys) {
  std::vector<Key> wanted;
  for (const KeyColumn& column : keyColumns()) {
    const auto value = keys.find(column.token);
    if (value != keys.end() && !value->second.empty())
      wanted.emplace_back(column.token, value->second);
  }
  std::vector<Key> unread;
  for (const Key& key : wanted) {
    if (m_ReadPending.count(key) == 0) unread.push_back(key);
  }
  if (!unread.empty()) {
    if (mayHavePending()) {
      Reads reads;
      reads.waiting = unread;
      for (const Key& key : unread) {
        if (m_Creating.count(key) != 0) reads.shared.insert(key);
      }
      read(std::move(reads));
    } else {
      // The store holds none: only the batch's own can wait.
      m_ReadPending.insert(unread.begin(), unread.end());
      m_SkippedPending.insert(unread.begin(), unread.end());
    }
  }
  std::vector<StoredReply*> pending;
  for (const Key& key : wanted) {
    const auto found = m_PendingByKey.find(key);
    if (found == m_PendingByKey.end()) continue;
    for (StoredReply* reply : found->second) {
      if (reply->outcome == Outcome::kPending) pending.push_back(reply);
    }
  }
  std::sort(pending.begin(), pending.end(), arrivedEarlier);
  return pending;
}

std::optional<std::string> BatchView::arrivedBefore(const std::string& identity) {
  const auto here = m_RepliesByIdentity.find(identity);
  if (here != m_RepliesByIdentity.end()) {
    const Original* original = here->second->original;
    return original == nullptr ? std::string()
                               : original->keys.at(RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID);
  }
  if (m_ReadIdentities.count(identity) == 0) {
    Reads reads;
    reads.identities.push_back(identity);
    read(std::move(reads));
  }
  const auto stored = m_ArrivedBefore.find(identity);
  if (stored == m_ArrivedBefore.end()) return std::nullopt;
  return stored->second;
}

Original& BatchView::registerOriginal(Original original) {
  for (const auto& key : original.keys) m_Creating.insert(key);
  original.registered = true;
  original.sequence = m_Originals.size();
  return adopt(std::move(original));
}

StoredReply& BatchView::storeReply(StoredReply reply) {
  reply.arrived = true;
  reply.sequence = m_Replies.size();
  m_Replies.push_back(std::move(reply));
  StoredReply& stored = m_Replies.back();
  m_RepliesByIdentity[stored.identity] = &stored;
  if (stored.outcome == Outcome::kPending) {
    insertSorted(m_PendingByKey[Key(stored.code.token, stored.code.id)], &stored, arrivedEarlier);
  }
  return stored;
}

void BatchView::setMir(Original& original, const std::string& mir) {
  const std::string& token = RoutingMessageEvaluator::AGGREGATIONTOKEN_MIR;
  assert(original.keys.count(token) == 0);
  original.keys[token] = mir;
  m_Creating.emplace(token, mir);
  original.changed = true;
  original.mirChanged = true;
  insertSorted(m_OriginalsByKey[Key(token, mir)], &original, registeredBefore);
}

std::vector<std::vector<std::int64_t>> BatchView::newKeys(const std::vector<std::string>& tables,
                                                          const std::vector<std::size_t>& counts) {
  std::vector<SqlStatement> reads;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    if (counts[t] > 0) reads.push_back(m_Database.newKeys(tables[t], counts[t]));
  }
  const std::vector<std::vector<SqlRow>> rows =
      reads.empty() ? std::vector<std::vector<SqlRow>>() : m_Database.queryEach(reads);
  std::vector<std::vector<std::int64_t>> keys(tables.size());
  std::size_t next = 0;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    if (counts[t] == 0) continue;
    for (const SqlRow& row : rows[next]) keys[t].push_back(integerStored(row.at(0)));
    ++next;
    if (keys[t].size() != counts[t]) {
      throw StoreError("the store gave no keys for the new rows of " + tables[t]);
    }
    std::sort(keys[t].begin(), keys[t].end());
  }
  return keys;
}

void BatchView::insertRows(const std::string& head, std::size_t columns,
                           const std::vector<SqlParam>& values) {
  assert(values.size() % columns == 0);
  const std::size_t rows = values.size() / columns;
  for (std::size_t done = 0; done < rows;) {
    // Few sizes of statement, so that few are prepared: the largest power of two that fits.
    std::size_t chunk = kRowsPerInsert;
    while (chunk > rows - done) chunk /= 2;
    std::string sql = head + " VALUES ";
    std::vector<SqlParam> params;
    params.reserve(chunk * columns);
    for (std::size_t r = 0; r < chunk; ++r) {
      sql += r == 0 ? "(" : ", (";
      for (std::size_t c = 0; c < columns; ++c) {
        params.push_back(values[(done + r) * columns + c]);
        sql += (c == 0 ? "$" : ", $") + std::to_string(params.size());
      }
      sql += ")";
    }
    m_Database.run(sql, params);
    done += chunk;
  }
}

void BatchView::write() {
  std::vector<Original*> registered;
  for (Original& original : m_Originals) {
    if (original.registered) registered.push_back(&original);
  }
  std::vector<StoredReply*> arrived;
  for (StoredReply& reply : m_Replies) {
    if (reply.arrived) arrived.push_back(&reply);
  }
  // The keys of the new rows, in the order the batch made them: the order of registrations,
  // arrivals and history that the readers show.
  const std::vector<std::vector<std::int64_t>> keys =
      newKeys({"feedback_originals", "feedback_replies", "feedback_history"},
              {registered.size(), arrived.size(), m_History.size()});
  const std::vector<std::int64_t>& originalKeys = keys[0];
  const std::vector<std::int64_t>& replyKeys = keys[1];
  const std::vector<std::int64_t>& historyKeys = keys[2];
  for (std::size_t i = 0; i < registered.size(); ++i) registered[i]->id = originalKeys[i];
  for (std::size_t i = 0; i < arrived.size(); ++i) arrived[i]->id = replyKeys[i];

  const std::string& mirToken = RoutingMessageEvaluator::AGGREGATIONTOKEN_MIR;
  const std::string keyOverride = m_Database.keyOverride();
  std::vector<SqlParam> rows;
  for (const Original* original : registered) {
    const auto& keys = original->keys;
    const auto key = [&](const std::string& token) {
      const auto found = keys.find(token);
      return found == keys.end() ? std::string() : found->second;
    };
    rows.insert(rows.end(), {original->id, key(RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID),
                             key(RoutingMessageEvaluator::AGGREGATIONTOKEN_FTPID),
                             key(RoutingMessageEvaluator::AGGREGATIONTOKEN_TRN),
                             key(RoutingMessageEvaluator::AGGREGATIONTOKEN_ISSUER),
                             optionalText(keys, mirToken), storedState(original->state),
                             std::int64_t{original->nacked ? 1 : 0}, storedTime(original->sentAt),
                             storedTime(original->answeredAt), storedTime(original->closedAt)});
  }
  insertRows(
      "INSERT INTO feedback_originals (id, mqid, ftpid, trn, issuer, mir, state, nacked,"
      " sent_at, answered_at, closed_at)" +
          keyOverride,
      11, rows);
  for (const Original& original : m_Originals) {
    if (original.registered || !original.changed) continue;
    m_Database.run(
        "UPDATE feedback_originals SET mir = COALESCE(mir, $2), state = $3, nacked = $4,"
        " answered_at = COALESCE(answered_at, $5), closed_at = COALESCE(closed_at, $6)"
        " WHERE id = $1",
        {original.id, original.mirChanged ? optionalText(original.keys, mirToken) : SqlParam(),
         storedState(original.state), std::int64_t{original.nacked ? 1 : 0},
         storedTime(original.answeredAt), storedTime(original.closedAt)});
  }
  rows.clear();
  for (const Original& original : m_Originals) {
    for (const auto& field : original.newFields) {
      rows.insert(rows.end(), {original.id, field.first, field.second});
    }
  }
  insertRows("INSERT INTO feedback_fields (original_id, name, value)", 3, rows);

  rows.clear();
  for (const StoredReply* reply : arrived) {
    rows.insert(rows.end(), {reply->id, reply->identity, reply->file, reply->code.token,
                             reply->code.id, storedTexts(reply->code.fields),
                             storedTexts(reply->code.conditions), storedOutcome(reply->outcome),
                             reply->original ? SqlParam(reply->original->id) : SqlParam(),
                             std::int64_t{reply->nack ? 1 : 0}, sourceJournal(reply->source),
                             sourceLine(reply->source), storedTime(reply->receivedAt),
                             storedTime(reply->appliedAt)});
  }
  insertRows(
      "INSERT INTO feedback_replies (id, identity, file, token, correl_id, fields,"
      " conditions, outcome, original_id, nack, journal, line, received_at, applied_at)" +
          keyOverride,
      14, rows);
  for (const StoredReply& reply : m_Replies) {
    if (reply.arrived || !reply.changed) continue;
    m_Database.run(
        "UPDATE feedback_replies SET outcome = $2, original_id = $3, applied_at = $4 WHERE id = $1",
        {reply.id, storedOutcome(reply.outcome),
         reply.original ? SqlParam(reply.original->id) : SqlParam(), storedTime(reply.appliedAt)});
  }

  rows.clear();
  std::vector<SqlParam> conflicts;
  for (std::size_t i = 0; i < m_History.size(); ++i) {
    const HistoryRecord& record = m_History[i];
    rows.insert(rows.end(),
                {historyKeys[i], record.original->id,
                 record.reply ? SqlParam(record.reply->id) : SqlParam(),
                 storedOutcome(record.outcome), record.file, storedTexts(record.fields),
                 sourceJournal(record.source), sourceLine(record.source), storedTime(record.at)});
    for (const Conflict& conflict : record.conflicts) {
      conflicts.insert(conflicts.end(),
                       {historyKeys[i], record.original->id, conflict.name,
                        std::int64_t{conflict.key ? 1 : 0}, conflict.kept, conflict.refused});
    }
  }
  insertRows(
      "INSERT INTO feedback_history (id, original_id, reply_id, outcome, file, fields,"
      " journal, line, at)" +
          keyOverride,
      9, rows);
  insertRows(
      "INSERT INTO feedback_conflicts (history_id, original_id, name, is_key, kept,"
      " refused)",
      6, conflicts);
}

}  // namespace store_detail
}  // namespace Orvane
