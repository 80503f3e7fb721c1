#ifndef ORVANE_TOOLS_MTEVAL_JOURNAL_H_
#define ORVANE_TOOLS_MTEVAL_JOURNAL_H_

#include <cstddef>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>

#include "RoutingAggregationCode.h"
#include "store/Time.h"

namespace mteval {

// One line of a replay journal (JSON Lines, one event a line, in arrival order):
//   {"sent": "FILE", "mqid": "M1"}, with an optional "correlid" (default: the mqid);
//   {"received": "FILE", "feedback": {"token": "MQID", "id": "M1", "fields": {"MQCODE": "0"}}},
//   "feedback" and each of its members optional (token "MQID", id "", no field);
//   either with an optional "at": when it happened, an RFC 3339 time with its offset.
// FILE is relative to the journal's folder: a file of one message, or FILE#N for the N-th
// message (from 1) of a file of several.
// The longest journal line read: a longer one is that event's error, and is not held.
const std::size_t kJournalLineLimit = 1024 * 1024;

// The most of one line that is read looking for its end: past it the journal is given up, so
// that an endless line (/dev/zero) ends the replay of that journal.
const std::size_t kJournalLineSkipLimit = 64 * kJournalLineLimit;

// A line as read from a journal, without its line break.
struct JournalLine {
  std::size_t number = 0;  // 1-based, in its journal (a rotated journal's new file starts again)
  std::string text;        // empty when `overLong`
  bool overLong = false;   // longer than kJournalLineLimit
  bool unended = false;    // overLong, and no line break within kJournalLineSkipLimit
};

// Reads the next line of `in` into `line` (its text, or `overLong` and no text; `number` is
// left to the caller). A longer line is read to its end without being held: memory stays
// within the limit whatever the journal; one with no line break within kJournalLineSkipLimit
// is read no further and comes `unended`. Returns false when `in` holds no more line.
bool readJournalLine(std::istream& in, JournalLine& line);

struct JournalEvent {
  enum class Kind { kSent, kReceived };
  Kind kind = Kind::kSent;
  std::string file;  // as the journal names it
  std::string mqid;  // sent only
  std::optional<std::string> correlid;
  RoutingAggregationCode feedback;  // received only
  std::optional<Orvane::StoreTime> at;
};

// A line that is no event; what() says why, in one line.
class JournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Returns the event that `line` holds. Throws JournalError for a line that is not such an
// object, has a member of the wrong type or one not listed above, or a text with a NUL.
JournalEvent parseJournalLine(const std::string& line);

// Returns the FILE of `line` when the line is a JSON object that names one, else nothing; for
// the reports of lines that parseJournalLine refuses.
std::optional<std::string> fileNamedIn(const std::string& line);

// Where a journal's FILE is: the path of the file, relative to `folder` unless absolute, and
// for FILE#N the place N.
struct MessagePlace {
  std::string path;
  std::optional<std::size_t> index;  // 1-based
};
MessagePlace placeOf(const std::string& folder, const std::string& file);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_JOURNAL_H_
