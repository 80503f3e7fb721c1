#ifndef ORVANE_STORE_SRC_LEDGER_H_
#define ORVANE_STORE_SRC_LEDGER_H_

#include <string>
#include <vector>

#include "BatchView.h"
#include "Database.h"
#include "StoredText.h"
#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {

// The store's rules, on the rows that a batch of events reads: how an original is registered,
// how a reply finds its original and what it writes there, and how waiting replies are retried.
// One batch is one transaction that the caller holds.
class Ledger {
 public:
  // `insertTexts` outlives the ledger: the store's, kept from batch to batch.
  Ledger(Database& database, InsertTexts& insertTexts) : m_View(database, insertTexts) {}

  // Applies `events` in order, each at its own time or else `now`, and writes what they
  // change. REQUIRES: inside the database's transact; checkEvent accepts each event; once.
  std::vector<EventResult> apply(const std::vector<StoreEvent>& events, StoreTime now);

 private:
  // The event being applied: what each change it causes is recorded with.
  struct Cause {
    StoreTime at;
    std::optional<EventSource> source;
    EventResult& result;
  };

  // Reads what the events will ask about: the originals and replies they name, the pending
  // replies that their keys may resolve, and those of the originals they may change.
  void readAhead(const std::vector<StoreEvent>& events);
  EventResult registerOriginal(const SentMessage& message, StoreTime at);
  EventResult applyReply(const Reply& reply, StoreTime at);

  // The originals that `code`'s token and id name and whose conditions hold; `arriving` for a
  // reply that arrives, not one retried.
  std::vector<Original*> candidates(const Code& code, bool arriving);
  // Sets the fields of `reply` on `original` (the first value of a field stays; an empty value
  // is none) and returns true iff the original changed.
  bool write(Original& original, const StoredReply& reply, EventResult& entry, const Cause& cause);
  // Records an application of `reply` (none for a registration) to `original`; `identity`
  // that of a registration again.
  void record(const Original& original, const StoredReply* reply, Outcome outcome,
              const std::string& file, const EventResult& entry, const Cause& cause,
              const std::string& identity = std::string());
  // Applies `reply` by what `found` holds: matched for exactly one original, pending for none,
  // ambiguous for several. `first` tells a new reply from a pending one retried. Returns true
  // iff the matched original changed.
  bool resolve(StoredReply& reply, const std::vector<Original*>& found, EventResult& result,
               const Cause& cause, bool first);
  // Retries the pending replies that name one of the keys `first` of an original, and those
  // naming a key of every original that a retried reply changes, until none resolves any more.
  void settle(const Keys& first, const Cause& cause);

  BatchView m_View;
};

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_LEDGER_H_
