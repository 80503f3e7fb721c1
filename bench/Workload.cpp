#include "Workload.h"

#include <memory>
#include <streambuf>
#include <string>

#include "RoutingAggregationCode.h"
#include "XPathHelper.h"

namespace bench {
namespace {

std::size_t digestOf(const RoutingAggregationCode& code) {
  std::size_t digest = code.getCorrelToken().size() + code.getCorrelId().size();
  for (const auto& field : code.getFields()) digest += field.first.size() + field.second.size();
  for (const auto& condition : code.getConditions()) {
    digest += condition.first.size() + condition.second.size();
  }
  return digest;
}

class DiscardingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

std::size_t evaluateMessage(Plugin& plugin, const DOMDocument* document) {
  const std::string swiftNamespace = Orvane::kSwiftNamespace;
  if (!plugin.hasNamespace(swiftNamespace)) return 0;
  std::unique_ptr<RoutingMessageEvaluator> evaluator(plugin.newInstance(document));
  std::size_t digest = evaluator->getMessageType().size();
  digest += evaluator->isIso() + evaluator->isAck() + evaluator->isNack() + evaluator->isReply();
  digest += evaluator->isAck(swiftNamespace) + evaluator->isNack(swiftNamespace);
  digest += evaluator->isBatch() + evaluator->updateRelatedMessages();
  digest += evaluator->isOriginalIncomingMessage() + evaluator->isDD() + evaluator->isID();
  digest += evaluator->checkReactivation() + evaluator->delayReply();
  digest += evaluator->getIssuer().size() + evaluator->getOverrideFeedback().size();
  digest += evaluator->getOverrideFeedbackId().size();
  digest += static_cast<std::size_t>(evaluator->getOverrideFeedbackProvider());
  digest += evaluator->getAddParams(std::string()).size();
  digest += digestOf(evaluator->getBusinessAggregationCode());
  RoutingAggregationCode feedback(RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID, "MQ0001");
  digest += digestOf(evaluator->getAggregationCode(feedback));
  digest += evaluator->getSequenceResponse() != nullptr;
  evaluator->UpdateMessage(nullptr);
  return digest;
}

std::ostream& discardingLog() {
  static DiscardingBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

}  // namespace bench
