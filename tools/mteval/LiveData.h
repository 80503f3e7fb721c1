#ifndef ORVANE_TOOLS_MTEVAL_LIVEDATA_H_
#define ORVANE_TOOLS_MTEVAL_LIVEDATA_H_

#include <cstddef>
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

// A JSON document of one /api/ path, and for a list of originals cut at its limit the mqid
// after which the next page starts.
struct LiveDocument {
  std::string json;
  std::optional<std::string> nextAfter;
};

// The most items one answer lists: by default, and at most ("limit").
const std::size_t kListedByDefault = 500;
const std::size_t kListedAtMost = 5000;

// The JSON documents of `mteval serve`'s /api/ paths, each read from one snapshot of `store`,
// with the objects shaped as `mteval status --json` prints them. Each throws
// Orvane::StoreError, and BadQuery for a parameter of no valid value.

// /api/summary: the object of `status --summary --json`.
LiveDocument summaryJson(Orvane::FeedbackStore& store);

// /api/originals: an array of the originals that the parameters select, by mqid: "state" (a
// comma-separated list of states), "overdue" (a duration: still sent so long after it was
// sent) and "undelivered" (acknowledged so long ago, not delivered nor aborted), both counted
// back from "now" (RFC 3339; default the current time), "search" (the originals whose mqid,
// trn or mir it is), "after" (mqids after this one) and "limit" (default kListedByDefault, at
// most kListedAtMost).
LiveDocument originalsJson(Orvane::FeedbackStore& store, const QueryParameter& parameter);

// /api/unresolved: an array of the pending, then the ambiguous replies, at most "limit".
LiveDocument unresolvedJson(Orvane::FeedbackStore& store, const QueryParameter& parameter);

// /api/history/MQID: an array of the history entries of the original `mqid`, or nothing when
// the store holds no such original.
std::optional<LiveDocument> historyJson(Orvane::FeedbackStore& store, const std::string& mqid);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_LIVEDATA_H_
