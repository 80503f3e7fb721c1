#ifndef ORVANE_TOOLS_MTEVAL_LIVEDATA_H_
#define ORVANE_TOOLS_MTEVAL_LIVEDATA_H_

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "store/FeedbackStore.h"

namespace mteval {

// A query that names no valid selection; what() says why, in one line.
class BadQuery : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The parameters of a query, by name; an absent one gives nothing.
using QueryParameter = std::function<std::optional<std::string>(const std::string& name)>;

// The JSON documents of `mteval serve`'s /api/ paths, each a snapshot of `store`, with the
// objects shaped as `mteval status --json` prints them. Each throws Orvane::StoreError.

// /api/summary: {"kind": "summary", "originals": {STATE: COUNT...}, "pending": N,
// "ambiguous": N, "conflicts": N}.
std::string summaryJson(Orvane::FeedbackStore& store);

// /api/originals: an array of the originals that the parameters select: "state" (a
// comma-separated list of states), "overdue" (a duration: still sent so long after it was
// sent), "search" (an original whose mqid, trn or mir it is).
// Throws BadQuery for a parameter of no valid value.
std::string originalsJson(Orvane::FeedbackStore& store, const QueryParameter& parameter);

// /api/unresolved: an array of the pending and ambiguous replies.
std::string unresolvedJson(Orvane::FeedbackStore& store);

// /api/history/MQID: an array of the history entries of the original `mqid`, or nothing when
// the store holds no such original.
std::optional<std::string> historyJson(Orvane::FeedbackStore& store, const std::string& mqid);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_LIVEDATA_H_
