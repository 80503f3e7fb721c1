#include "Questions.h"

#include <sstream>

#include "RoutingAggregationCode.h"
#include "WSRM/SequenceResponse.h"

namespace testsupport {
namespace {

const CorrelationOptions::TFDACKMethod kTfdMethods[] = {CorrelationOptions::TMETHOD_MQID,
                                                        CorrelationOptions::TMETHOD_MIR,
                                                        CorrelationOptions::TMETHOD_CORRELID};
const CorrelationOptions::SwiftACKMethod kSwiftMethods[] = {CorrelationOptions::METHOD_MQID,
                                                            CorrelationOptions::METHOD_TRN,
                                                            CorrelationOptions::METHOD_CORRELID};
const CorrelationOptions::SAAACKMethod kSaaMethods[] = {CorrelationOptions::SAA_METHOD_MQID,
                                                        CorrelationOptions::SAA_METHOD_TRN,
                                                        CorrelationOptions::SAA_METHOD_CORRELID};

// The feedback records the host passes: an MQ report that acknowledges ("0") or not ("2"),
// and a record of another transport.
RoutingAggregationCode feedbackOfKind(unsigned kind) {
  if (kind == 2)
    return RoutingAggregationCode(RoutingMessageEvaluator::AGGREGATIONTOKEN_FTPID, "FTP-1");
  RoutingAggregationCode feedback(RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID, "MQ-1");
  feedback.addAggregationField(RoutingMessageEvaluator::AGGREGATIONTOKEN_MQCODE,
                               kind == 0 ? "0" : "2");
  return feedback;
}

void writeCode(std::ostream& out, const char* what, const RoutingAggregationCode& code) {
  out << what << ": " << code.getCorrelToken() << "=" << code.getCorrelId();
  for (const auto& field : code.getFields()) out << " field " << field.first << "=" << field.second;
  for (const auto& condition : code.getConditions()) {
    out << " condition " << condition.first << "=" << condition.second;
  }
  out << '\n';
}

}  // namespace

std::string askEveryQuestion(RoutingMessageEvaluator& evaluator, unsigned round) {
  round %= kQuestionRounds;
  RoutingMessageEvaluator::setTFDACKMethod(kTfdMethods[round % 3]);
  RoutingMessageEvaluator::setSwiftACKMethod(kSwiftMethods[round / 3 % 3]);
  RoutingMessageEvaluator::setSAAACKMethod(kSaaMethods[round / 9 % 3]);
  const RoutingAggregationCode feedback = feedbackOfKind(round / 27);

  std::ostringstream out;
  out << "type: " << evaluator.getMessageType() << '\n'
      << "iso: " << evaluator.isIso() << '\n'
      << "reply: " << evaluator.isReply() << '\n'
      << "ack: " << evaluator.isAck() << ' ' << evaluator.isAck("urn:xmlns:SWIFTMTs") << ' '
      << evaluator.isAck("urn:other") << '\n'
      << "nack: " << evaluator.isNack() << ' ' << evaluator.isNack("urn:xmlns:SWIFTMTs") << ' '
      << evaluator.isNack("urn:other") << '\n'
      << "batch: " << evaluator.isBatch() << '\n'
      << "update related: " << evaluator.updateRelatedMessages() << '\n'
      << "original incoming: " << evaluator.isOriginalIncomingMessage() << '\n'
      << "dd: " << evaluator.isDD() << " id: " << evaluator.isID() << '\n'
      << "issuer: " << evaluator.getIssuer() << '\n'
      << "override feedback: " << evaluator.getOverrideFeedback() << " id "
      << evaluator.getOverrideFeedbackId() << " provider "
      << evaluator.getOverrideFeedbackProvider() << '\n'
      << "reactivation: " << evaluator.checkReactivation() << '\n'
      << "delay reply: " << evaluator.delayReply() << '\n';
  writeCode(out, "aggregation code", evaluator.getAggregationCode(feedback));
  writeCode(out, "business aggregation code", evaluator.getBusinessAggregationCode());
  const Orvane::NameValueCollection params = evaluator.getAddParams("ref");
  for (const auto& param : params.pairs()) {
    out << "param: " << param.first << "=" << param.second << '\n';
  }
  const wsrm::SequenceResponse* response = evaluator.getSequenceResponse();
  out << "sequence response: " << (response ? response->toXml() : std::string("none")) << '\n';
  evaluator.UpdateMessage(nullptr);
  for (int index = -1; index <= 20; ++index) {
    out << "field " << index << ": " << evaluator.getField(index) << '\n';
  }
  out << "custom xpath: " << evaluator.getCustomXPath("//smt:tag20/@tagValue", true) << '\n'
      << "document: " << evaluator.internalToString() << '\n';
  return out.str();
}

}  // namespace testsupport
