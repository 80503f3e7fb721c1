#ifndef ORVANE_STORE_SRC_BATCHVIEW_H_
#define ORVANE_STORE_SRC_BATCHVIEW_H_

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Database.h"
#include "InsertTexts.h"
#include "store/FeedbackStore.h"

namespace Orvane {
namespace store_detail {

// The keys of an original, by their place in keyColumns().
enum KeyToken : std::size_t { kMqidKey, kFtpidKey, kTrnKey, kIssuerKey, kMirKey, kKeyCount };

// The tokens that name an original's keys, each with its column, in the order of KeyToken.
struct KeyColumn {
  const std::string& token;
  const char* column;
};
const std::array<KeyColumn, kKeyCount>& keyColumns();
// Returns the KeyToken that `token` names, or kKeyCount when it names no key.
std::size_t keyTokenOf(const std::string& token);

// An original's keys by KeyToken; an empty one is no key.
using Keys = std::array<std::string, kKeyCount>;

// One key: its KeyToken and value.
struct Key {
  std::size_t token;
  std::string value;
};

// Something per key: one hash table a token, so that a lookup hashes the value alone.
template <typename T>
using ByKey = std::array<std::unordered_map<std::string, T>, kKeyCount>;
using KeySet = std::array<std::unordered_set<std::string>, kKeyCount>;

// An original as the batch sees it: read from the store or registered by the batch, with what
// the batch changed.
struct Original {
  std::int64_t id = 0;       // the store's; for one the batch registers, given when written
  bool registered = false;   // by this batch
  std::size_t sequence = 0;  // among those the batch registers
  Keys keys;
  std::map<std::string, std::string> fields;
  bool nacked = false;
  State state = State::kSent;
  bool answered = false;  // answered_at is set
  bool closed = false;    // closed_at is set
  // What the batch changed, written back at the end.
  StoreTime sentAt;
  std::optional<StoreTime> answeredAt;
  std::optional<StoreTime> closedAt;
  std::vector<std::pair<std::string, std::string>> newFields;
  bool changed = false;
  bool mirChanged = false;
};

// A reply's code as the tables hold it.
struct Code {
  std::string token;
  std::string id;
  std::map<std::string, std::string> fields;
  std::map<std::string, std::string> conditions;
};

// A reply as the batch sees it: a pending one read from the store, or one the batch stores.
struct StoredReply {
  std::int64_t id = 0;       // the store's; for a new one, given when written
  bool arrived = false;      // in this batch
  std::size_t sequence = 0;  // among those that arrive in the batch
  std::string identity;
  std::string file;
  std::optional<EventSource> source;
  Code code;
  bool nack = false;
  std::optional<StoreTime> receivedAt;  // none for one stored by version 1
  Outcome outcome = Outcome::kPending;
  const Original* original = nullptr;  // the one it matched
  std::optional<StoreTime> appliedAt;
  bool changed = false;  // a pending one read from the store that the batch resolved
};

// One entry of an original's history.
struct HistoryRecord {
  const Original* original;
  const StoredReply* reply;  // none for a registration
  Outcome outcome;
  std::string file;
  std::map<std::string, std::string> fields;
  std::optional<EventSource> source;
  StoreTime at;
  std::vector<Conflict> conflicts;
  std::string identity;  // of a registration again with other keys; else empty
};

// The rows of the store that a batch of events reads, read in a few statements rather than one
// per event, and changed in memory: an event sees what the events before it in the batch did.
// Written back at the end in a few statements. The batch runs in one transaction that the
// caller holds, so no other writer changes these rows meanwhile.
class BatchView {
 public:
  // `insertTexts` outlives the view: the store's, kept from batch to batch.
  BatchView(Database& database, InsertTexts& insertTexts);

  // What the events of a batch will ask, read at once; a question not foreseen here is read
  // when asked.
  struct Foreseen {
    // Originals by key: those that arriving replies name, and others.
    std::vector<Key> named;
    std::vector<Key> keys;
    std::vector<Key> waiting;  // pending replies by the key they name
    // The keys of the originals that the batch registers (their mqids found too) and the MIR
    // keys it may give: pending replies that wait under them.
    std::vector<Key> creating;
    std::vector<std::string> identities;  // replies that arrive
  };
  void readAhead(const Foreseen& foreseen);

  // The originals whose key `token` (a KeyToken) holds `value`, in the order they were
  // registered; for a reply `arriving`, which may wait under that key. REQUIRES: `token` <
  // kKeyCount; `value` is not empty.
  std::vector<Original*> originalsWith(std::size_t token, const std::string& value,
                                       bool arriving = false);
  // The pending replies that name one of `keys`, in the order they arrived.
  std::vector<StoredReply*> pendingFor(const Keys& keys);
  // Returns nothing when no reply arrived with `identity` before, or the mqid of the original
  // it matched (empty when none).
  std::optional<std::string> arrivedBefore(const std::string& identity);

  Original& registerOriginal(Original original);
  StoredReply& storeReply(StoredReply reply);
  // Makes `original`'s MIR key `mir`. REQUIRES: it has none.
  void setMir(Original& original, const std::string& mir);
  void addHistory(HistoryRecord record);
  // True iff a history entry of that identity (a registration again) is stored or recorded by
  // this batch. REQUIRES: `identity` is not empty.
  bool recordedBefore(const std::string& identity);

  // Writes everything the batch changed.
  void write();

 private:
  struct Reads {
    std::vector<Key> originals;
    std::vector<Key> waiting;
    std::vector<std::string> identities;
    std::vector<Key> exclusive;  // keys that arriving replies name
    std::vector<Key> shared;     // keys that the batch gives originals
  };
  // Reads the originals and the pending replies of the keys of `wanted`, and the replies of its
  // identities, that are not read yet, in one wait. Where concurrent transactions do not exclude
  // each other otherwise (PostgreSQL), first takes locks until the transaction ends: of each
  // key, exclusive where an arriving reply names it (the reply may wait under it), shared where
  // the batch gives an original that key (registering it or setting its MIR), so that a reply
  // that waits and an original that it would find are never decided at once: the second sees
  // the first. Then of each original read (it may change), and of each pending reply read (of
  // two transactions that would resolve it, the second finds it resolved). A transaction that
  // changes an original holds its lock, so a reply that waits for it (and has it among its
  // candidates) decides before the change or sees it.
  void read(Reads wanted);
  Original& adopt(Original original);
  // Indexes a pending reply under the key it waits for.
  void indexPending(StoredReply& reply);
  bool mayHavePending();
  // The keys of `counts[i]` new rows of `tables[i]`, each in ascending order.
  std::vector<std::vector<std::int64_t>> newKeys(const std::vector<std::string>& tables,
                                                 const std::vector<std::size_t>& counts);
  // Inserts the rows of `values` (`columns` values a row, moved into the statements) with
  // `head`, a few rows a statement.
  void insertRows(const std::string& head, std::size_t columns, std::vector<SqlParam>& values);

  Database& m_Database;
  InsertTexts& m_InsertTexts;
  // Where concurrent transactions do not exclude each other: keys and rows are locked.
  const std::string m_RowLock;
  std::deque<Original> m_Originals;
  std::deque<StoredReply> m_Replies;
  std::vector<HistoryRecord> m_History;
  std::unordered_set<std::string> m_HistoryIdentities;  // of m_History
  std::unordered_map<std::int64_t, Original*> m_OriginalsById;
  std::unordered_map<std::int64_t, StoredReply*> m_RepliesById;
  ByKey<std::vector<Original*>> m_OriginalsByKey;
  ByKey<std::vector<StoredReply*>> m_PendingByKey;
  std::unordered_map<std::string, StoredReply*> m_RepliesByIdentity;
  // identity -> mqid, read from the store
  std::unordered_map<std::string, std::string> m_ArrivedBefore;
  KeySet m_ReadOriginals;
  KeySet m_ReadPending;
  std::unordered_set<std::string> m_ReadIdentities;
  ByKey<bool> m_Locked;     // -> exclusive
  KeySet m_SkippedPending;  // taken to have none while the store had none
  KeySet m_Creating;        // keys the batch gives originals
  std::optional<bool> m_PendingMayExist;
};

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_BATCHVIEW_H_
