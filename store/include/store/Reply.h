#ifndef ORVANE_STORE_REPLY_H_
#define ORVANE_STORE_REPLY_H_

#include <string>

#include "RoutingAggregationCode.h"
#include "store/EventSource.h"

namespace Orvane {

// A reply to apply to the sent messages: the aggregation code that its evaluator built.
struct Reply {
  std::string file;      // how the reply's source names it; shown in reports
  std::string identity;  // replyIdentity() of the reply: two replies with one identity are one
  RoutingAggregationCode code;
  // The evaluator called the reply a NACK (isNack): a network answer (a code that names
  // SWIFTCODE) so called rejects its original even when its SWIFTCODE is empty.
  bool nack = false;
  EventOrigin origin;  // when it was received
};

// Returns a text that identifies the reply whose message is `bytes` and whose evaluator built
// the aggregation code `code`: equal for equal bytes and codes, and different (a SHA-256 digest)
// whenever either differs. The host's feedback record (the transport's id of the delivery) is
// not part of it, so that a message that the transport delivers twice is one reply.
std::string replyIdentity(const std::string& bytes, const RoutingAggregationCode& code);

}  // namespace Orvane

#endif  // ORVANE_STORE_REPLY_H_
