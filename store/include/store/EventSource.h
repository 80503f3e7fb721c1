#ifndef ORVANE_STORE_EVENTSOURCE_H_
#define ORVANE_STORE_EVENTSOURCE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "store/Time.h"

namespace Orvane {

// Where an event came from: its journal as the host named it, and its line there (from 1).
struct EventSource {
  std::string journal;
  std::uint64_t line = 0;
};

// When and whence an event reached the host; both optional. Without `at` the store takes the
// time at which it applies the event.
struct EventOrigin {
  std::optional<StoreTime> at;
  std::optional<EventSource> source;
};

}  // namespace Orvane

#endif  // ORVANE_STORE_EVENTSOURCE_H_
