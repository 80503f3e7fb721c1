#ifndef ORVANE_STORE_EVENTLIMITS_H_
#define ORVANE_STORE_EVENTLIMITS_H_

#include <cstddef>
#include <optional>
#include <string>

#include "store/FeedbackStore.h"

namespace Orvane {

// The longest texts the store takes, in bytes, the same on every backend: a key must fit an
// index row of PostgreSQL (about 2.7 kB) together with the others of its index.
const std::size_t kMaxKeyBytes = 1024;      // mqid, correlid, TRN, issuer; a code's token and id
const std::size_t kMaxNameBytes = 256;      // a field's or condition's name
const std::size_t kMaxValueBytes = 8192;    // a field's or condition's value
const std::size_t kMaxFileBytes = 4096;     // a message's file as its source names it
const std::size_t kMaxJournalBytes = 4096;  // an event source's journal

// Returns why the store would refuse `event` (a text too long, holding a NUL character or not
// well-formed UTF-8, a sent message without mqid), or nothing when it takes it. A host checks each
// event so, before it hands a batch to FeedbackStore::apply, so that such an event fails alone.
std::optional<std::string> checkEvent(const StoreEvent& event);

// Returns true iff `text` is well-formed UTF-8 without a NUL character: the only text that the
// store holds, so the only text that a key it is asked for (an mqid) can be.
bool storableText(const std::string& text);

}  // namespace Orvane

#endif  // ORVANE_STORE_EVENTLIMITS_H_
