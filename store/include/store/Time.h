#ifndef ORVANE_STORE_TIME_H_
#define ORVANE_STORE_TIME_H_

#include <chrono>
#include <optional>
#include <string>

namespace Orvane {

// A moment as the store keeps it: microseconds since 1970-01-01T00:00:00Z.
using StoreTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// Returns the current time.
StoreTime storeNow();

// Returns the moment that `text` names in RFC 3339 form with its offset
// ("2026-12-21T09:00:00Z", "2026-12-21T10:00:00.25+01:00"; "t" and "z" as well), or nothing when
// `text` is not such a time or names a moment before 1970 or after 9999.
std::optional<StoreTime> parseTime(const std::string& text);

// Returns `time` in RFC 3339 UTC: "2026-12-21T09:00:00Z", with the fraction of a second only when
// there is one ("2026-12-21T09:00:00.25Z").
std::string formatTime(StoreTime time);

}  // namespace Orvane

#endif  // ORVANE_STORE_TIME_H_
