#ifndef ORVANE_STORE_STOREREADER_H_
#define ORVANE_STORE_STOREREADER_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/EventSource.h"
#include "store/Time.h"

namespace Orvane {

namespace store_detail {
class Database;
}

enum class Outcome {
  kRegistered,  // a sent message became an original
  kMatched,     // a reply found exactly one original and set its fields on it
  kPending,     // a reply found no original yet; it is retried as originals arrive or change
  kAmbiguous,   // a reply found several originals and changed none
  kDuplicate,   // the same original registered again, or the same reply applied again: no-op
};

// Returns "registered", "matched", "pending", "ambiguous" or "duplicate".
const char* outcomeName(Outcome outcome);

// What the network and the receiver said of an original so far.
enum class State {
  kSent,          // no network answer yet
  kAcknowledged,  // the network accepted it (ACK), no delivery notification yet
  kRejected,      // the network refused it (NACK)
  kDelivered,     // delivered to the receiver (MT 012)
  kAborted,       // the network gave up delivering it (MT 019)
};
const std::size_t kStateCount = 5;

// Returns "sent", "acknowledged", "rejected", "delivered" or "aborted".
const char* stateName(State state);
// Returns the state that stateName() calls `name`, or nothing.
std::optional<State> stateNamed(const std::string& name);
// Every state, in the order above.
const std::array<State, kStateCount>& allStates();

// Returns the state that an original's fields give, the first that holds: TFDCODE "ACK"
// "delivered", TFDCODE another non-empty text "aborted", SWIFTCODE "0" "acknowledged",
// SWIFTCODE another non-empty text or `nacked` (a NACK without code matched it) "rejected",
// else "sent".
State stateOf(const std::map<std::string, std::string>& fields, bool nacked = false);

// A value that an original already held otherwise: the first value stays, the other is refused.
// An empty `kept` is a NACK without code that came first, an empty `refused` one that came
// after an ACK or NACK with a code.
struct Conflict {
  std::string name;  // the field's name, or the token of the key
  bool key = false;  // a key (the MIR derived from a reply, or a key of a registration)
  std::string kept;
  std::string refused;
};

// An original with its keys, fields, state and times.
struct OriginalStatus {
  std::string mqid;
  std::string correlid;
  std::string trn;
  std::string issuer;
  std::optional<std::string> mir;  // set once a network acknowledgement supplied it
  std::map<std::string, std::string> fields;
  State state = State::kSent;
  // Unset where the store does not know them (an original of a store made by schema version 1).
  std::optional<StoreTime> sentAt;
  std::optional<StoreTime> answeredAt;  // the network's ACK or NACK was received
  std::optional<StoreTime> closedAt;    // the delivery notification or abort was received
};

// A reply still waiting (pending) or refused for matching several originals (ambiguous).
struct UnresolvedReply {
  std::string file;
  Outcome outcome = Outcome::kPending;
  std::optional<EventSource> source;
  std::optional<StoreTime> receivedAt;
  // What it waits for: the key named by `token` equal to `id`, and every condition (a name
  // ending in " IS NULL" tests that the key or field is absent; any other, that it equals).
  std::string token;
  std::string id;
  std::map<std::string, std::string> conditions;
  std::vector<std::string> candidates;  // ambiguous: the mqids of the originals it matched
};

// One entry of an original's history, in arrival order: its registration, a registration again
// with other keys, or a reply applied to it.
struct HistoryEntry {
  Outcome outcome = Outcome::kMatched;  // registered, duplicate, matched, or ambiguous
  std::string file;
  std::optional<EventSource> source;  // the event that made the entry
  std::optional<StoreTime> at;        // that event's time
  // A reply applied when a later event resolved it: where the reply itself came from.
  std::optional<EventSource> replySource;
  std::map<std::string, std::string> fields;  // the fields written
  std::vector<Conflict> conflicts;
};

// A conflict as recorded, with the original and the event that brought the refused value.
struct ConflictRecord {
  std::string original;
  Conflict conflict;
  std::string file;
  std::optional<EventSource> source;
  std::optional<StoreTime> at;
};

// The counts an operator looks at first.
struct StoreSummary {
  std::array<std::uint64_t, kStateCount> originals{};  // by State, in the order of allStates()
  std::uint64_t pending = 0;
  std::uint64_t ambiguous = 0;
  std::uint64_t conflicts = 0;
};

// Which originals to list. Every member that is set narrows the list; `overdue` and
// `undelivered` together list the originals that either selects.
struct OriginalQuery {
  std::vector<State> states;  // empty: every state
  // Originals still "sent" whose sent time is more than `overdue` before `now`.
  std::optional<std::chrono::microseconds> overdue;
  // Originals "acknowledged" whose network answer is more than `undelivered` before `now`.
  std::optional<std::chrono::microseconds> undelivered;
  StoreTime now = storeNow();
  std::optional<std::string> mqid;   // only this original
  std::optional<std::string> key;    // only the originals whose mqid, trn or mir this is
  std::optional<std::string> after;  // only mqids after this one (byte order): the next page
  std::size_t limit = 0;             // at most so many originals; 0: no limit
};

// Which unresolved replies to list.
enum class ReplyQuery { kUnresolved, kPending, kAmbiguous };

// Reads one consistent snapshot of a store; see FeedbackStore::read. Each listing streams: it
// calls its visitor once per item, in the order given, and keeps only that item in memory.
// A visitor must not use the store; an exception from it ends the listing and passes through.
// Every method throws StoreError.
class StoreReader {
 public:
  explicit StoreReader(store_detail::Database& database) : m_Database(database) {}

  StoreSummary summary();

  // The originals that `query` selects, by mqid (byte order). Throws std::invalid_argument
  // when `query.after` is no text the store holds.
  void originals(const OriginalQuery& query,
                 const std::function<void(const OriginalStatus&)>& visit);

  // The replies that `query` selects: the pending ones, then the ambiguous ones, each by file
  // (byte order) and then arrival.
  void unresolved(ReplyQuery query, const std::function<void(const UnresolvedReply&)>& visit);

  // Every conflict recorded, by original (byte order of the mqid), then arrival.
  void conflicts(const std::function<void(const ConflictRecord&)>& visit);

  // The history of the original `mqid`, in arrival order. Returns false, visiting nothing,
  // when the store holds no such original.
  bool history(const std::string& mqid, const std::function<void(const HistoryEntry&)>& visit);

 private:
  store_detail::Database& m_Database;
};

}  // namespace Orvane

#endif  // ORVANE_STORE_STOREREADER_H_
