#ifndef ORVANE_STORE_SENTMESSAGE_H_
#define ORVANE_STORE_SENTMESSAGE_H_

#include <optional>
#include <string>

#include "RoutingMessageEvaluator.h"
#include "store/EventSource.h"

namespace Orvane {

// A message we sent, with the keys by which the replies to it find it. `mqid` identifies it.
struct SentMessage {
  std::string mqid;      // the transport id the host gave it
  std::string correlid;  // its correlation id: the key that the FTPID token names
  std::string trn;       // the key that the TRN token names
  std::string issuer;    // the key that the ISSUER token names: the issuer's first 8 characters
  std::string file;      // how the message's source names it; shown in the history
  EventOrigin origin;    // when it was sent: the original's sent time
};

// Returns the sent message that `evaluator`'s document is, its TRN and issuer read through the
// host's field table (the table the plugin reads too). `correlid` defaults to `mqid`.
SentMessage sentMessageOf(RoutingMessageEvaluator& evaluator, const std::string& mqid,
                          const std::optional<std::string>& correlid);

}  // namespace Orvane

#endif  // ORVANE_STORE_SENTMESSAGE_H_
