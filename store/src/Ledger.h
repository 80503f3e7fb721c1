#ifndef ORVANE_STORE_SRC_LEDGER_H_
#define ORVANE_STORE_SRC_LEDGER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Database.h"
#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {

// The store's rules, on the tables of one database, inside a transaction that the caller holds:
// how an original is registered, how a reply finds its original and what it writes there, and
// how waiting replies are retried.
class Ledger {
 public:
  explicit Ledger(Database& database) : m_Database(database) {}

  // REQUIRES: checkEvent accepts the event; `at` is its time.
  EventResult registerOriginal(const SentMessage& message, StoreTime at);
  EventResult applyReply(const Reply& reply, StoreTime at);

 private:
  struct Original {
    std::int64_t id = 0;
    std::map<std::string, std::string> keys;  // by token; an absent or empty key is no key
    std::map<std::string, std::string> fields;
    bool nacked = false;
    State state = State::kSent;
    bool answered = false;  // answered_at is set
    bool closed = false;    // closed_at is set
  };
  struct Code {
    std::string token;
    std::string id;
    std::map<std::string, std::string> fields;
    std::map<std::string, std::string> conditions;
  };
  // A reply as the tables hold it.
  struct StoredReply {
    std::int64_t id = 0;  // 0 for one inserted by this transaction, not read back
    std::string identity;
    std::string file;
    std::optional<EventSource> source;
    Code code;
    bool nack = false;
    StoreTime receivedAt;
  };
  // The event being applied: what each change it causes is recorded with.
  struct Cause {
    StoreTime at;
    std::optional<EventSource> source;
    EventResult& result;
  };

  // The statement that finds the originals whose `column` equals `value`, with their fields.
  SqlStatement originalsWhere(const std::string& column, const SqlParam& value) const;
  static std::vector<Original> originalsOf(const std::vector<SqlRow>& rows);
  // The statement that finds the originals that `code`'s token and id name, or nothing when
  // they name none.
  std::optional<SqlStatement> candidatesOf(const Code& code) const;
  // Returns the originals of `found` that satisfy every condition of `code`.
  static std::vector<Original> satisfying(const Code& code, std::vector<Original> found);
  std::vector<Original> candidates(const Code& code);
  // The statement that finds the pending replies whose token and id name one of `keys`.
  // REQUIRES: `keys` holds a key.
  static SqlStatement pendingFor(const std::map<std::string, std::string>& keys);
  // Sets the fields of `reply` on `original` (the first value of a field stays; an empty value
  // is none) and returns true iff the original changed.
  bool write(Original& original, const StoredReply& reply, EventResult& entry);
  // Records an application of `reply` (none for a registration) to `original`; a row this
  // transaction inserted (id 0) is found by its mqid or identity.
  void record(const Original& original, const StoredReply* reply, Outcome outcome,
              const std::string& file, const EventResult& entry, const Cause& cause);
  // Applies `reply` by what `found` holds: matched for exactly one original, pending for none,
  // ambiguous for several. `first` tells a new reply from a pending one retried. Returns true
  // iff the matched original changed.
  bool resolve(const StoredReply& reply, std::vector<Original>& found, EventResult& result,
               const Cause& cause, bool first);
  // Retries the pending replies that name one of the keys `first` of an original (the rows of
  // `firstPending` when the caller read them already), and those naming a key of every
  // original that a retried reply changes, until none resolves any more.
  void settle(const std::map<std::string, std::string>& first, const Cause& cause,
              std::optional<std::vector<SqlRow>> firstPending = std::nullopt);

  // Returns false when the store holds no pending reply, so that nothing needs retrying: read
  // once a transaction, and true from when this transaction keeps a reply pending.
  bool mayHavePending();

  Database& m_Database;
  std::optional<bool> m_PendingMayExist;
};

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_LEDGER_H_
