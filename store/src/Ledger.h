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

  EventResult registerOriginal(const SentMessage& message);
  EventResult applyReply(const Reply& reply);

  StoreStatus status();
  std::optional<std::vector<Application>> history(const std::string& mqid);

 private:
  struct Original {
    std::int64_t id = 0;
    std::map<std::string, std::string> keys;  // by token; an absent or empty key is no key
    std::map<std::string, std::string> fields;
  };
  struct Code {
    std::string token;
    std::string id;
    std::map<std::string, std::string> fields;
    std::map<std::string, std::string> conditions;
  };

  using Keys = std::map<std::string, std::string>;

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
  SqlStatement pendingFor(const Keys& keys) const;
  // Sets `fields` on `original` (the first value of a field stays) and returns true iff the
  // original changed.
  bool write(Original& original, const std::map<std::string, std::string>& fields,
             EventResult& result);
  // Records an application of the reply of `identity`.
  void record(const std::string& identity, std::optional<std::int64_t> original, Outcome outcome,
              const EventResult& result);
  // Applies the reply `reply` (its id, or 0 for a new one; its identity) with `code` by what
  // `found` holds: matched for exactly one original, pending for none, ambiguous for several.
  // `first` tells a new reply from a pending one retried. Returns true iff the matched
  // original changed.
  bool resolve(std::int64_t reply, const std::string& identity, const Code& code,
               std::vector<Original>& found, EventResult& result, bool first);
  // Retries the pending replies that name one of the keys `first` of an original (the rows of
  // `firstPending` when the caller read them already), and those naming a key of every
  // original that a retried reply changes, until none resolves any more.
  void settle(const Keys& first, std::optional<std::vector<SqlRow>> firstPending = std::nullopt);

  Database& m_Database;
};

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_LEDGER_H_
