#include "QuestionRound.h"

#include <sstream>
#include <stdexcept>

#include "RoutingAggregationCode.h"
#include "XPathHelper.h"
#include "runtime/EvaluatorAnswers.h"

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

void writeCode(std::ostream& out, const char* what, const Orvane::AggregationCodeAnswer& code) {
  out << what << ": " << code.token << "=" << code.id;
  for (const auto& field : code.fields) out << " field " << field.first << "=" << field.second;
  for (const auto& condition : code.conditions) {
    out << " condition " << condition.first << "=" << condition.second;
  }
  out << '\n';
}

}  // namespace

std::string runQuestionRound(RoutingMessageEvaluator& evaluator, unsigned round) {
  round %= kQuestionRounds;
  RoutingMessageEvaluator::setTFDACKMethod(kTfdMethods[round % 3]);
  RoutingMessageEvaluator::setSwiftACKMethod(kSwiftMethods[round / 3 % 3]);
  RoutingMessageEvaluator::setSAAACKMethod(kSaaMethods[round / 9 % 3]);
  const RoutingAggregationCode feedback = feedbackOfKind(round / 27);

  const Orvane::EvaluatorAnswers answers =
      Orvane::askEveryQuestion(evaluator, feedback, Orvane::kSwiftNamespace);
  const Orvane::DefaultedAnswers& defaulted = answers.defaulted;
  std::ostringstream out;
  out << "type: " << answers.messageType << '\n'
      << "iso: " << defaulted.isIso << '\n'
      << "reply: " << answers.isReply << '\n'
      << "ack: " << answers.isAck << ' ' << defaulted.isAckInNamespace << '\n'
      << "nack: " << answers.isNack << ' ' << defaulted.isNackInNamespace << '\n'
      << "batch: " << answers.isBatch << '\n'
      << "update related: " << answers.updateRelatedMessages << '\n'
      << "original incoming: " << defaulted.isOriginalIncomingMessage << '\n'
      << "dd: " << defaulted.isDD << " id: " << defaulted.isID << '\n'
      << "issuer: " << defaulted.issuer << '\n'
      << "override feedback: " << answers.overrideFeedback << " id " << defaulted.overrideFeedbackId
      << " provider " << defaulted.overrideFeedbackProvider << '\n'
      << "reactivation: " << defaulted.checkReactivation << '\n'
      << "delay reply: " << answers.delayReply << '\n';
  writeCode(out, "aggregation code", answers.aggregationCode);
  writeCode(out, "business aggregation code", answers.businessAggregationCode);
  for (const auto& param : defaulted.addParams) {
    out << "param: " << param.first << "=" << param.second << '\n';
  }
  out << "sequence response: "
      << (answers.sequenceResponse ? answers.sequenceResponse->xml : std::string("none")) << '\n';
  // Then what the host's services and the namespace forms give beyond the interface's questions.
  out << "other namespace: " << evaluator.isAck("urn:other") << ' ' << evaluator.isNack("urn:other")
      << '\n';
  evaluator.UpdateMessage(nullptr);
  for (int index = -1; index <= 20; ++index) {
    out << "field " << index << ": " << evaluator.getField(index) << '\n';
  }
  out << "custom xpath: " << evaluator.getCustomXPath("//smt:tag20/@tagValue", true) << '\n';
  // A document that Xerces's writer cannot write (a control character of XML 1.1) is refused.
  try {
    out << "document: " << evaluator.internalToString() << '\n';
  } catch (const std::runtime_error& e) {
    out << "document not written: " << e.what() << '\n';
  }
  return out.str();
}

}  // namespace testsupport
