#ifndef ORVANE_TOOLS_MTEVAL_STOREREPORT_H_
#define ORVANE_TOOLS_MTEVAL_STOREREPORT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "store/FeedbackStore.h"

namespace mteval {

// What replaying one journal line gave: an error, or what the store did with the event.
struct ReplayedEvent {
  std::string journal;              // as the command line names it
  std::size_t line = 0;             // 1-based, in its journal
  std::optional<std::string> file;  // as the journal names it; unset when the line names none
  std::string error;                // not empty: the line failed and `result` is not set
  Orvane::EventResult result;
};

// Every function below returns one line without its newline. A readable line writes a text
// with blanks, quotes, control characters or nothing at all (and the NAME of NAME=VALUE holding
// "=") as a JSON string, so that it always reads back unambiguously; a JSON line is one object,
// times in RFC 3339 UTC.

// "LINE FILE: OUTCOME [MQID] [NAME=VALUE]...", each conflict as " conflict NAME: kept VALUE,
// refused VALUE" ("key NAME" for a key), each pending reply it resolved as " resolves line N"
// ("resolves JOURNAL:N" for one of another journal); or "LINE FILE: error: REASON".
std::string readableLine(const ReplayedEvent& event);

// "event", "journal", "file" (or null), "outcome" ("error" for an error, which adds "error"
// with its reason), "original" (its mqid, or null), "fields" (those written), "conflicts"
// (each "name", "key", "kept", "refused") and "resolved" (each "event", "journal", "file",
// "original").
std::string jsonLine(const ReplayedEvent& event);

// "MQID STATE correlid=.. trn=.. issuer=.. [mir=..]", its fields as NAME=VALUE, the reason of
// a rejected or aborted one, then the times known ("sent_at=..", "acknowledged_at=.." ...).
std::string readableOriginal(const Orvane::OriginalStatus& original);
// "kind": "original", "mqid", "correlid", "trn", "issuer", "mir" (or null), "fields", "state",
// "error" or "abort_reason" ({"code", "text"}) where there is one, and the times known.
std::string jsonOriginal(const Orvane::OriginalStatus& original);

// "pending FILE waits for TOKEN=ID [with CONDITION and ...]" or
// "ambiguous FILE matches MQID...".
std::string readableReply(const Orvane::UnresolvedReply& reply);
// "kind": "reply", "file", "outcome", "event" and "journal" (or null), "received_at" (or null),
// and "waits_for" ({"token", "id", "conditions"}) or "candidates" (the mqids).
std::string jsonReply(const Orvane::UnresolvedReply& reply);

// "conflict MQID NAME: kept VALUE, refused VALUE (FILE, JOURNAL:LINE)".
std::string readableConflict(const Orvane::ConflictRecord& conflict);
// "kind": "conflict", "original", "name", "key", "kept", "refused", "file", "event",
// "journal", "at".
std::string jsonConflict(const Orvane::ConflictRecord& conflict);

// "sent=N acknowledged=N rejected=N delivered=N aborted=N pending=N ambiguous=N conflicts=N".
std::string readableSummary(const Orvane::StoreSummary& summary);
// "kind": "summary", "originals" (a count per state), "pending", "ambiguous", "conflicts".
std::string jsonSummary(const Orvane::StoreSummary& summary);

// "JOURNAL:LINE TIME FILE OUTCOME [NAME=VALUE]... [conflict ...] [reply of JOURNAL:LINE]", "-"
// for a line or time the store does not know.
std::string readableHistoryEntry(const Orvane::HistoryEntry& entry);
// "kind": "history", "event", "journal", "at", "file", "outcome", "fields", "conflicts", and
// "reply_event"/"reply_journal" for a reply that a later event resolved.
std::string jsonHistoryEntry(const Orvane::HistoryEntry& entry);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_STOREREPORT_H_
