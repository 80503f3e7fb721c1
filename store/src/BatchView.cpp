#include "BatchView.h"

#include <algorithm>
#include <cassert>
#include <iterator>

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
    " identity FROM ";

const char* columnOf(std::size_t token) { return keyColumns()[token].column; }

// The KeyTokens in the byte order of their tokens: the order in which a batch reads them, the
// same in every transaction.
const std::array<std::size_t, kKeyCount>& tokensInOrder() {
  static const std::array<std::size_t, kKeyCount> order = [] {
    std::array<std::size_t, kKeyCount> tokens;
    for (std::size_t k = 0; k < kKeyCount; ++k) tokens[k] = k;
    std::sort(tokens.begin(), tokens.end(), [](std::size_t a, std::size_t b) {
      return keyColumns()[a].token < keyColumns()[b].token;
    });
    return tokens;
  }();
  return order;
}

// The lock's name of a key: "TOKEN=value".
std::string lockName(const Key& key) { return keyColumns()[key.token].token + "=" + key.value; }

// The pending replies, by the literal that the partial index names, so that the planner of
// either database sees that the index covers the query.
std::string pendingTest() {
  return "outcome = " + std::to_string(storedOutcome(Outcome::kPending));
}

SqlParam optionalText(const std::string& text) {
  return text.empty() ? SqlParam() : SqlParam(text);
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

// Appends the values of a row to `rows`, each made in its place.
template <typename... Values>
void addRow(std::vector<SqlParam>& rows, Values&&... values) {
  (rows.emplace_back(std::forward<Values>(values)), ...);
}

template <typename T, typename Less>
void insertSorted(std::vector<T*>& items, T* item, Less less) {
  items.insert(std::upper_bound(items.begin(), items.end(), item, less), item);
}

}  // namespace

const std::array<KeyColumn, kKeyCount>& keyColumns() {
  static const std::array<KeyColumn, kKeyCount> columns = {{
      {RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID, "mqid"},
      {RoutingMessageEvaluator::AGGREGATIONTOKEN_FTPID, "ftpid"},
      {RoutingMessageEvaluator::AGGREGATIONTOKEN_TRN, "trn"},
      {RoutingMessageEvaluator::AGGREGATIONTOKEN_ISSUER, "issuer"},
      {RoutingMessageEvaluator::AGGREGATIONTOKEN_MIR, "mir"},
  }};
  return columns;
}

std::size_t keyTokenOf(const std::string& token) {
  std::size_t k = 0;
  while (k < kKeyCount && keyColumns()[k].token != token) ++k;
  return k;
}

BatchView::BatchView(Database& database, InsertTexts& insertTexts)
    : m_Database(database), m_InsertTexts(insertTexts), m_RowLock(database.lockRows()) {}

void BatchView::readAhead(const Foreseen& foreseen) {
  Reads reads;
  reads.originals = foreseen.keys;
  reads.originals.insert(reads.originals.end(), foreseen.named.begin(), foreseen.named.end());
  reads.exclusive = foreseen.named;
  reads.waiting = foreseen.waiting;
  for (const Key& key : foreseen.creating) {
    reads.waiting.push_back(key);
    reads.shared.push_back(key);
    if (key.token == kMqidKey) reads.originals.push_back(key);
  }
  reads.identities = foreseen.identities;
  read(std::move(reads));
}

void BatchView::read(Reads wanted) {
  // The locks first, each key once, in one order for every transaction (the map's), so that
  // transactions taking their first locks never wait for each other in a circle. Only where
  // they do not exclude each other anyway.
  const bool locking = !m_RowLock.empty();
  std::map<std::string, bool> locks;  // "TOKEN=value" -> exclusive
  for (const Key& key : wanted.exclusive) {
    bool& exclusive = m_Locked[key.token][key.value];
    if (exclusive) continue;
    // Read again under the lock: an original of that key may have come since.
    m_ReadOriginals[key.token].erase(key.value);
    if (locking) locks[lockName(key)] = true;
    exclusive = true;
  }
  for (const Key& key : wanted.shared) {
    if (m_Locked[key.token].emplace(key.value, false).second && locking) {
      locks.emplace(lockName(key), false);
    }
  }

  // Each key once, and none read before; by KeyToken.
  std::array<std::vector<std::string>, kKeyCount> originalsByToken;
  for (Key& key : wanted.originals) {
    assert(key.token < kKeyCount && !key.value.empty());
    if (m_ReadOriginals[key.token].insert(key.value).second) {
      originalsByToken[key.token].push_back(std::move(key.value));
    }
  }
  std::array<std::vector<std::string>, kKeyCount> waitingByToken;
  for (Key& key : wanted.waiting) {
    if (m_ReadPending[key.token].insert(key.value).second) {
      waitingByToken[key.token].push_back(std::move(key.value));
    }
  }
  const auto anyOf = [](const std::array<std::vector<std::string>, kKeyCount>& byToken) {
    return std::any_of(byToken.begin(), byToken.end(),
                       [](const std::vector<std::string>& values) { return !values.empty(); });
  };
  const bool readsOriginals = anyOf(originalsByToken);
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
    for (SqlStatement& statement : m_Database.lockKeys(keys, exclusive)) {
      reads.push_back(std::move(statement));
      ++next;
    }
  }
  // The originals read may change: locked against a concurrent change, and read once the
  // lock is held, so that what is read is what the change starts from.
  const std::string& rowLock = m_RowLock;
  if (!rowLock.empty() && readsOriginals) {
    // Found by each key's index, then locked in the order of their ids.
    SqlStatement locked{"SELECT o.id FROM feedback_originals o WHERE o.id = ANY(ARRAY(", {}};
    for (const std::size_t token : tokensInOrder()) {
      if (originalsByToken[token].empty()) continue;
      locked.sql += (locked.params.empty() ? "" : " UNION ALL ") +
                    std::string("SELECT k.id FROM ") +
                    m_Database.rowsWithOneOf("feedback_originals", "k", columnOf(token),
                                             locked.params.size() + 1, "");
      locked.params.push_back(m_Database.listOf(originalsByToken[token]));
    }
    locked.sql += "))";
    locked.sql += " ORDER BY o.id" + rowLock;
    reads.push_back(std::move(locked));
    ++next;
  }
  // Once a transaction; again after locking originals that the store's answer so far did not
  // cover, where concurrent transactions do not exclude each other otherwise (a reply that
  // waits for such an original has it locked while it decides).
  const bool probe =
      !m_PendingMayExist.has_value() || (!*m_PendingMayExist && !rowLock.empty() && readsOriginals);
  if (probe) {
    reads.push_back({"SELECT id FROM feedback_replies WHERE " + pendingTest() +
                         " ORDER BY token, correl_id LIMIT 1",
                     {}});
  }
  for (const std::size_t token : tokensInOrder()) {
    if (originalsByToken[token].empty()) continue;
    reads.push_back(
        {kOriginalColumns + std::string("(SELECT ") + m_Database.jsonObjectOf("f.name", "f.value") +
             " FROM feedback_fields f WHERE f.original_id = o.id) FROM " +
             m_Database.rowsWithOneOf("feedback_originals", "o", columnOf(token), 1, "") +
             " ORDER BY o.id",
         {m_Database.listOf(originalsByToken[token])}});
  }
  // Sent with the probe, whose answer they would otherwise wait for: reading none costs as much.
  // A pending reply read is locked, so that of two transactions that would resolve it one
  // does, and the other finds it resolved.
  const bool waiting = probe || *m_PendingMayExist;
  if (waiting) {
    for (const std::size_t token : tokensInOrder()) {
      if (waitingByToken[token].empty()) continue;
      // Each found by the partial index of pending replies; where they are locked, locked in
      // the order of their ids, as the originals are, and only if still pending once locked.
      const std::string waitingFor = m_Database.rowsWithOneOf("feedback_replies", "w", "correl_id",
                                                              2, pendingTest() + " AND token = $1");
      reads.push_back(
          {kPendingColumns +
               (rowLock.empty() ? waitingFor
                                : "feedback_replies WHERE id = ANY(ARRAY(SELECT w.id FROM " +
                                      waitingFor + ")) AND " + pendingTest()) +
               " ORDER BY id" + rowLock,
           {keyColumns()[token].token, m_Database.listOf(waitingByToken[token])}});
    }
  } else {
    for (std::size_t token = 0; token < kKeyCount; ++token) {
      for (std::string& value : waitingByToken[token]) {
        m_SkippedPending[token].insert(std::move(value));
      }
    }
  }
  if (!unread.empty()) {
    reads.push_back(
        {"SELECT r.identity,"
         " (SELECT o.mqid FROM feedback_originals o WHERE o.id = r.original_id)"
         " FROM " +
             m_Database.rowsWithOneOf("feedback_replies", "r", "identity", 1, ""),
         {m_Database.listOf(unread)}});
  }
  if (reads.empty()) return;
  const std::vector<std::vector<SqlRow>> rows = m_Database.queryEach(reads);
  if (probe) {
    const bool found = !rows[next++].empty();
    // Keys whose pending replies were taken to be none are read when next asked.
    if (found && m_PendingMayExist == false) {
      for (std::size_t token = 0; token < kKeyCount; ++token) {
        for (const std::string& value : m_SkippedPending[token]) m_ReadPending[token].erase(value);
        m_SkippedPending[token].clear();
      }
    }
    m_PendingMayExist = found;
  }
  for (const std::vector<std::string>& values : originalsByToken) {
    if (values.empty()) continue;
    for (const SqlRow& row : rows[next++]) {
      const std::int64_t id = integerStored(row[0]);
      if (m_OriginalsById.count(id) != 0) continue;  // the batch's view of it stands
      Original original;
      original.id = id;
      for (std::size_t k = 0; k < kKeyCount; ++k) {
        if (row[k + 1]) original.keys[k] = *row[k + 1];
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
    for (const std::vector<std::string>& values : waitingByToken) {
      if (values.empty()) continue;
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
        indexPending(stored);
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
  for (std::size_t token = 0; token < kKeyCount; ++token) {
    if (adopted.keys[token].empty()) continue;
    insertSorted(m_OriginalsByKey[token][adopted.keys[token]], &adopted, registeredBefore);
  }
  return adopted;
}

void BatchView::indexPending(StoredReply& reply) {
  // A reply that names no key waits for nothing that an original could give it.
  const std::size_t token = keyTokenOf(reply.code.token);
  if (token == kKeyCount) return;
  insertSorted(m_PendingByKey[token][reply.code.id], &reply, arrivedEarlier);
}

std::vector<Original*> BatchView::originalsWith(std::size_t token, const std::string& value,
                                                bool arriving) {
  assert(token < kKeyCount);
  const auto held = m_Locked[token].find(value);
  const bool locked = held != m_Locked[token].end() && held->second;
  if (m_ReadOriginals[token].count(value) == 0 || (arriving && !locked)) {
    Reads reads;
    reads.originals.push_back(Key{token, value});
    if (arriving) reads.exclusive.push_back(Key{token, value});
    read(std::move(reads));
  }
  const auto found = m_OriginalsByKey[token].find(value);
  return found == m_OriginalsByKey[token].end() ? std::vector<Original*>() : found->second;
}

bool BatchView::mayHavePending() {
  if (!m_PendingMayExist) read(Reads());
  return *m_PendingMayExist;
}

std::vector<StoredReply*> BatchView::pendingFor(const Keys& keys) {
  std::vector<Key> unread;
  for (std::size_t token = 0; token < kKeyCount; ++token) {
    if (!keys[token].empty() && m_ReadPending[token].count(keys[token]) == 0) {
      unread.push_back(Key{token, keys[token]});
    }
  }
  if (!unread.empty()) {
    if (mayHavePending()) {
      Reads reads;
      for (const Key& key : unread) {
        if (m_Creating[key.token].count(key.value) != 0) reads.shared.push_back(key);
      }
      reads.waiting = std::move(unread);
      read(std::move(reads));
    } else {
      // The store holds none: only the batch's own can wait.
      for (Key& key : unread) {
        m_ReadPending[key.token].insert(key.value);
        m_SkippedPending[key.token].insert(std::move(key.value));
      }
    }
  }
  std::vector<StoredReply*> pending;
  for (std::size_t token = 0; token < kKeyCount; ++token) {
    if (keys[token].empty()) continue;
    const auto found = m_PendingByKey[token].find(keys[token]);
    if (found == m_PendingByKey[token].end()) continue;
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
    return original == nullptr ? std::string() : original->keys[kMqidKey];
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

void BatchView::addHistory(HistoryRecord record) {
  if (!record.identity.empty()) m_HistoryIdentities.insert(record.identity);
  m_History.push_back(std::move(record));
}

bool BatchView::recordedBefore(const std::string& identity) {
  assert(!identity.empty());
  // Asked only of a registration again with other keys, which is rare: read when asked.
  return m_HistoryIdentities.count(identity) != 0 ||
         !m_Database.query("SELECT 1 FROM feedback_history WHERE identity = $1", {identity})
              .empty();
}

Original& BatchView::registerOriginal(Original original) {
  for (std::size_t token = 0; token < kKeyCount; ++token) {
    if (!original.keys[token].empty()) m_Creating[token].insert(original.keys[token]);
  }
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
  if (stored.outcome == Outcome::kPending) indexPending(stored);
  return stored;
}

void BatchView::setMir(Original& original, const std::string& mir) {
  assert(original.keys[kMirKey].empty());
  original.keys[kMirKey] = mir;
  m_Creating[kMirKey].insert(mir);
  original.changed = true;
  original.mirChanged = true;
  insertSorted(m_OriginalsByKey[kMirKey][mir], &original, registeredBefore);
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
    if (keys[t].size() == 1) {
      while (keys[t].size() < counts[t]) keys[t].push_back(keys[t].back() + 1);
    }
    if (keys[t].size() != counts[t]) {
      throw StoreError("the store gave no keys for the new rows of " + tables[t]);
    }
    std::sort(keys[t].begin(), keys[t].end());
  }
  return keys;
}

void BatchView::insertRows(const std::string& head, std::size_t columns,
                           std::vector<SqlParam>& values) {
  assert(values.size() % columns == 0);
  const std::size_t rows = values.size() / columns;
  std::vector<SqlParam> params;
  for (std::size_t done = 0; done < rows;) {
    // Few sizes of statement, so that few are prepared: the largest power of two that fits.
    std::size_t chunk = kRowsPerInsert;
    while (chunk > rows - done) chunk /= 2;
    const std::string& sql = m_InsertTexts.text(head, columns, chunk);
    const auto first = values.begin() + static_cast<std::ptrdiff_t>(done * columns);
    params.assign(std::make_move_iterator(first),
                  std::make_move_iterator(first + static_cast<std::ptrdiff_t>(chunk * columns)));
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

  const std::string keyOverride = m_Database.keyOverride();
  std::vector<SqlParam> rows;
  for (const Original* original : registered) {
    const Keys& keys = original->keys;
    addRow(rows, original->id, keys[kMqidKey], keys[kFtpidKey], keys[kTrnKey], keys[kIssuerKey],
           optionalText(keys[kMirKey]), storedState(original->state),
           std::int64_t{original->nacked ? 1 : 0}, storedTime(original->sentAt),
           storedTime(original->answeredAt), storedTime(original->closedAt));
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
        {original.id, original.mirChanged ? optionalText(original.keys[kMirKey]) : SqlParam(),
         storedState(original.state), std::int64_t{original.nacked ? 1 : 0},
         storedTime(original.answeredAt), storedTime(original.closedAt)});
  }
  rows.clear();
  for (const Original& original : m_Originals) {
    for (const auto& field : original.newFields) {
      addRow(rows, original.id, field.first, field.second);
    }
  }
  insertRows("INSERT INTO feedback_fields (original_id, name, value)", 3, rows);

  rows.clear();
  for (const StoredReply* reply : arrived) {
    addRow(rows, reply->id, reply->identity, reply->file, reply->code.token, reply->code.id,
           storedTexts(reply->code.fields), storedTexts(reply->code.conditions),
           storedOutcome(reply->outcome),
           reply->original ? SqlParam(reply->original->id) : SqlParam(),
           std::int64_t{reply->nack ? 1 : 0}, sourceJournal(reply->source),
           sourceLine(reply->source), storedTime(reply->receivedAt), storedTime(reply->appliedAt));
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
    addRow(rows, historyKeys[i], record.original->id,
           record.reply ? SqlParam(record.reply->id) : SqlParam(), storedOutcome(record.outcome),
           record.file, storedTexts(record.fields), sourceJournal(record.source),
           sourceLine(record.source), storedTime(record.at), optionalText(record.identity));
    for (const Conflict& conflict : record.conflicts) {
      addRow(conflicts, historyKeys[i], record.original->id, conflict.name,
             std::int64_t{conflict.key ? 1 : 0}, conflict.kept, conflict.refused);
    }
  }
  insertRows(
      "INSERT INTO feedback_history (id, original_id, reply_id, outcome, file, fields,"
      " journal, line, at, identity)" +
          keyOverride,
      10, rows);
  insertRows(
      "INSERT INTO feedback_conflicts (history_id, original_id, name, is_key, kept,"
      " refused)",
      6, conflicts);
}

}  // namespace store_detail
}  // namespace Orvane
