#include "store/StoreReader.h"

#include <stdexcept>

#include "Database.h"
#include "Schema.h"
#include "StoredText.h"
#include "store/EventLimits.h"
#include "store/FeedbackStore.h"

namespace Orvane {

using store_detail::integerStored;
using store_detail::SqlParam;
using store_detail::SqlRow;
using store_detail::storedOutcome;
using store_detail::storedState;
using store_detail::textsStored;
using store_detail::timeStored;

namespace {

std::string literal(Outcome outcome) { return std::to_string(storedOutcome(outcome)); }

// The replies that are neither matched nor duplicates, as the partial index names them.
std::string unresolvedTest(const std::string& table) {
  return table + "outcome IN (" + literal(Outcome::kPending) + ", " + literal(Outcome::kAmbiguous) +
         ")";
}

std::string placeholder(std::vector<SqlParam>& params, SqlParam value) {
  params.push_back(std::move(value));
  return "$" + std::to_string(params.size());
}

std::int64_t micros(StoreTime time) { return time.time_since_epoch().count(); }

// Streams the rows of `sql`, which arrive grouped by their first column, as one item per group:
// `start` makes the item of a group's first row, `extend` adds every row of the group to it,
// and `visit` has each item once it is whole.
template <typename Item>
void eachGroup(store_detail::Database& database, const std::string& sql,
               const std::vector<SqlParam>& params, const std::function<Item(const SqlRow&)>& start,
               const std::function<void(Item&, const SqlRow&)>& extend,
               const std::function<void(const Item&)>& visit) {
  std::optional<std::string> group;
  Item item;
  database.each(sql, params, [&](const SqlRow& row) {
    if (row[0] != group) {
      if (group) visit(item);
      group = row[0];
      item = start(row);
    }
    extend(item, row);
    return true;
  });
  if (group) visit(item);
}

}  // namespace

StoreSummary StoreReader::summary() {
  StoreSummary summary;
  for (const SqlRow& row :
       m_Database.query("SELECT state, COUNT(*) FROM feedback_originals GROUP BY state")) {
    const State state = store_detail::stateStored(integerStored(row[0]));
    summary.originals[static_cast<std::size_t>(state)] =
        static_cast<std::uint64_t>(integerStored(row[1]));
  }
  for (const SqlRow& row : m_Database.query("SELECT outcome, COUNT(*) FROM feedback_replies"
                                            " WHERE " +
                                            unresolvedTest("") + " GROUP BY outcome")) {
    const auto count = static_cast<std::uint64_t>(integerStored(row[1]));
    if (store_detail::outcomeStored(integerStored(row[0])) == Outcome::kPending) {
      summary.pending = count;
    } else {
      summary.ambiguous = count;
    }
  }
  const std::vector<SqlRow> conflicts = m_Database.query("SELECT COUNT(*) FROM feedback_conflicts");
  summary.conflicts = static_cast<std::uint64_t>(integerStored(conflicts.at(0).at(0)));
  return summary;
}

void StoreReader::originals(const OriginalQuery& query,
                            const std::function<void(const OriginalStatus&)>& visit) {
  // A key that the store cannot hold names no original. PostgreSQL would refuse one that is
  // not UTF-8, and libpq would cut one at its NUL, naming another original.
  for (const auto* key : {&query.mqid, &query.key}) {
    if (*key && !storableText(**key)) return;
  }
  if (query.after && !storableText(*query.after)) {
    throw std::invalid_argument("after: no mqid: not well-formed UTF-8 without NUL");
  }
  const std::string order = m_Database.byteOrder();
  std::vector<SqlParam> params;
  std::string where = " WHERE 1 = 1";
  if (!query.states.empty()) {
    std::string list;
    for (State state : query.states) {
      list += (list.empty() ? "" : ", ") + placeholder(params, storedState(state));
    }
    where += " AND state IN (" + list + ")";
  }
  if (query.overdue || query.undelivered) {
    std::string late;
    if (query.overdue) {
      late += "(state = " + placeholder(params, storedState(State::kSent)) +
              " AND (sent_at IS NULL OR sent_at < " +
              placeholder(params, micros(query.now) - query.overdue->count()) + "))";
    }
    if (query.undelivered) {
      late += std::string(late.empty() ? "" : " OR ") +
              "(state = " + placeholder(params, storedState(State::kAcknowledged)) +
              " AND (answered_at IS NULL OR answered_at < " +
              placeholder(params, micros(query.now) - query.undelivered->count()) + "))";
    }
    where += " AND (" + late + ")";
  }
  if (query.mqid) where += " AND mqid = " + placeholder(params, *query.mqid);
  if (query.key) {
    where += " AND (mqid = " + placeholder(params, *query.key) +
             " OR trn = " + placeholder(params, *query.key) +
             " OR mir = " + placeholder(params, *query.key) + ")";
  }
  if (query.after) where += " AND mqid" + order + " > " + placeholder(params, *query.after);
  // The filtered originals as a subquery, which both databases fold into the join unless it
  // has a limit.
  std::string originals = "(SELECT * FROM feedback_originals" + where;
  if (query.limit != 0) {
    originals += " ORDER BY mqid" + order + " LIMIT " +
                 placeholder(params, static_cast<std::int64_t>(query.limit));
  }
  const std::string sql =
      "SELECT o.id, o.mqid, o.ftpid, o.trn, o.issuer, o.mir, o.state, o.sent_at, o.answered_at,"
      " o.closed_at, f.name, f.value FROM " +
      originals + ") o LEFT JOIN feedback_fields f ON f.original_id = o.id ORDER BY o.mqid" +
      order + ", f.name" + order;
  eachGroup<OriginalStatus>(
      m_Database, sql, params,
      [](const SqlRow& row) {
        OriginalStatus original;
        original.mqid = row[1].value_or("");
        original.correlid = row[2].value_or("");
        original.trn = row[3].value_or("");
        original.issuer = row[4].value_or("");
        original.mir = row[5];
        original.state = store_detail::stateStored(integerStored(row[6]));
        original.sentAt = timeStored(row[7]);
        original.answeredAt = timeStored(row[8]);
        original.closedAt = timeStored(row[9]);
        return original;
      },
      [](OriginalStatus& original, const SqlRow& row) {
        if (row[10]) original.fields[*row[10]] = row[11].value_or("");
      },
      visit);
}

void StoreReader::unresolved(ReplyQuery query,
                             const std::function<void(const UnresolvedReply&)>& visit) {
  const std::string order = m_Database.byteOrder();
  std::string where = " WHERE " + unresolvedTest("r.");
  if (query == ReplyQuery::kPending) where += " AND r.outcome = " + literal(Outcome::kPending);
  if (query == ReplyQuery::kAmbiguous) where += " AND r.outcome = " + literal(Outcome::kAmbiguous);
  const std::string sql =
      "SELECT r.id, r.outcome, r.file, r.journal, r.line, r.received_at, r.token, r.correl_id,"
      " r.conditions, o.mqid FROM feedback_replies r"
      " LEFT JOIN feedback_history h ON h.reply_id = r.id AND h.outcome = " +
      literal(Outcome::kAmbiguous) + " LEFT JOIN feedback_originals o ON o.id = h.original_id" +
      where + " ORDER BY r.outcome, r.file" + order + ", r.id, o.mqid" + order;
  eachGroup<UnresolvedReply>(
      m_Database, sql, {},
      [](const SqlRow& row) {
        UnresolvedReply reply;
        reply.outcome = store_detail::outcomeStored(integerStored(row[1]));
        reply.file = row[2].value_or("");
        reply.source = store_detail::sourceStored(row[3], row[4]);
        reply.receivedAt = timeStored(row[5]);
        reply.token = row[6].value_or("");
        reply.id = row[7].value_or("");
        reply.conditions = textsStored(row[8]);
        return reply;
      },
      [](UnresolvedReply& reply, const SqlRow& row) {
        if (row[9]) reply.candidates.push_back(*row[9]);
      },
      visit);
}

void StoreReader::conflicts(const std::function<void(const ConflictRecord&)>& visit) {
  const std::string order = m_Database.byteOrder();
  m_Database.each(
      "SELECT o.mqid, c.name, c.is_key, c.kept, c.refused, h.file, h.journal, h.line, h.at"
      " FROM feedback_conflicts c JOIN feedback_history h ON h.id = c.history_id"
      " JOIN feedback_originals o ON o.id = c.original_id ORDER BY o.mqid" +
          order + ", c.id",
      {}, [&](const SqlRow& row) {
        visit(ConflictRecord{row[0].value_or(""),
                             Conflict{row[1].value_or(""), integerStored(row[2]) != 0,
                                      row[3].value_or(""), row[4].value_or("")},
                             row[5].value_or(""), store_detail::sourceStored(row[6], row[7]),
                             timeStored(row[8])});
        return true;
      });
}

bool StoreReader::history(const std::string& mqid,
                          const std::function<void(const HistoryEntry&)>& visit) {
  if (!storableText(mqid)) return false;
  const std::vector<SqlRow> original =
      m_Database.query("SELECT id FROM feedback_originals WHERE mqid = $1", {mqid});
  if (original.empty()) return false;
  eachGroup<HistoryEntry>(
      m_Database,
      "SELECT h.id, h.outcome, h.file, h.journal, h.line, h.at, h.fields, r.journal, r.line,"
      " c.name, c.is_key, c.kept, c.refused FROM feedback_history h"
      " LEFT JOIN feedback_replies r ON r.id = h.reply_id"
      " LEFT JOIN feedback_conflicts c ON c.history_id = h.id"
      " WHERE h.original_id = $1 ORDER BY h.id, c.id",
      {integerStored(original[0][0])},
      [](const SqlRow& row) {
        HistoryEntry entry;
        entry.outcome = store_detail::outcomeStored(integerStored(row[1]));
        entry.file = row[2].value_or("");
        entry.source = store_detail::sourceStored(row[3], row[4]);
        entry.at = timeStored(row[5]);
        entry.fields = textsStored(row[6]);
        const std::optional<EventSource> reply = store_detail::sourceStored(row[7], row[8]);
        const bool sameSource = reply && entry.source && reply->journal == entry.source->journal &&
                                reply->line == entry.source->line;
        if (reply && !sameSource) entry.replySource = reply;
        return entry;
      },
      [](HistoryEntry& entry, const SqlRow& row) {
        if (row[9]) {
          entry.conflicts.push_back(Conflict{*row[9], integerStored(row[10]) != 0,
                                             row[11].value_or(""), row[12].value_or("")});
        }
      },
      visit);
  return true;
}

}  // namespace Orvane
