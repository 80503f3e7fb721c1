#include "store/SentMessage.h"

namespace Orvane {
namespace {

// The issuer key is the issuer's BIC: the first 8 characters, as the plugin's ISSUER
// condition takes them.
const std::size_t kIssuerKeyLength = 8;

}  // namespace

SentMessage sentMessageOf(RoutingMessageEvaluator& evaluator, const std::string& mqid,
                          const std::optional<std::string>& correlid) {
  SentMessage message;
  message.mqid = mqid;
  message.correlid = correlid.value_or(mqid);
  message.trn = evaluator.getField(RoutingMessageEvaluator::FIELD_TRN);
  message.issuer =
      evaluator.getField(RoutingMessageEvaluator::FIELD_ISSUER).substr(0, kIssuerKeyLength);
  return message;
}

}  // namespace Orvane
