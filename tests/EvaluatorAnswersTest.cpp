#include "runtime/EvaluatorAnswers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Collections.h"
#include "Evaluation.h"
#include "LogCapture.h"
#include "MessageXml.h"
#include "WSRM/AcknowledgementRange.h"
#include "WSRM/SequenceResponse.h"

namespace {

using testsupport::MessageXml;

const std::string kNamespace = "urn:xmlns:SWIFTMTs";

void expectSameCode(const Orvane::AggregationCodeAnswer& answer,
                    const RoutingAggregationCode& code) {
  EXPECT_EQ(answer.token, code.getCorrelToken());
  EXPECT_EQ(answer.id, code.getCorrelId());
  EXPECT_EQ(answer.fields, code.getFields());
  EXPECT_EQ(answer.conditions, code.getConditions());
}

// What mteval prints is what the evaluator answers: each answer of one round equals the same
// question asked directly of a second evaluator over the same message.
TEST(EvaluatorAnswersTest, EachAnswerIsTheEvaluatorsOwn) {
  const std::string kMir = "261220BANKBEBBAXXX2222123456";
  const MessageXml messages[] = {
      MessageXml().type("012").io("O").tag("106", kMir),
      MessageXml().type("019").io("I").tag("106", kMir).tag("432", "H80"),
      MessageXml().type("103").io("I").tag("20", "REF1").ackNack("1", "T13", "F21BANKBEBBAXXX"),
      MessageXml().type("RPN").io("O").mir(kMir).tag("20", "REF9").tag("21", "BATCH7"),
      MessageXml().type("103").io("O"),
  };
  const RoutingAggregationCode feedback("MQID", "FID");
  const testsupport::LogCapture log;
  for (const MessageXml& message : messages) {
    const std::string xml = message.xml();
    SCOPED_TRACE(xml);
    for (const std::string& ns : {kNamespace, std::string("urn:other")}) {
      auto asked = testsupport::evaluate(xml);
      auto direct = testsupport::evaluate(xml);
      RoutingMessageEvaluator& evaluator = *direct.evaluator;
      const Orvane::EvaluatorAnswers answers =
          Orvane::askEveryQuestion(*asked.evaluator, feedback, ns);
      EXPECT_EQ(answers.messageType, evaluator.getMessageType());
      EXPECT_EQ(answers.isAck, evaluator.isAck());
      EXPECT_EQ(answers.isNack, evaluator.isNack());
      EXPECT_EQ(answers.isReply, evaluator.isReply());
      EXPECT_EQ(answers.delayReply, evaluator.delayReply());
      EXPECT_EQ(answers.overrideFeedback, evaluator.getOverrideFeedback());
      EXPECT_EQ(answers.isBatch, evaluator.isBatch());
      EXPECT_EQ(answers.updateRelatedMessages, evaluator.updateRelatedMessages());
      const RoutingAggregationCode& code = evaluator.getAggregationCode(feedback);
      expectSameCode(answers.aggregationCode, code);
      const RoutingAggregationCode business = evaluator.getBusinessAggregationCode();
      expectSameCode(answers.businessAggregationCode, business);
      const wsrm::SequenceResponse* response = evaluator.getSequenceResponse();
      ASSERT_EQ(answers.sequenceResponse.has_value(), response != nullptr);
      if (response != nullptr) {
        EXPECT_EQ(answers.sequenceResponse->kind, response->kind());
        EXPECT_EQ(answers.sequenceResponse->xml, response->toXml());
        ASSERT_EQ(answers.sequenceResponse->ranges.size(), response->children().size());
        for (std::size_t i = 0; i < response->children().size(); ++i) {
          EXPECT_EQ(answers.sequenceResponse->ranges[i].first, response->children()[i].lower());
          EXPECT_EQ(answers.sequenceResponse->ranges[i].second, response->children()[i].upper());
        }
      }
      const Orvane::DefaultedAnswers& defaulted = answers.defaulted;
      EXPECT_EQ(defaulted.isAckInNamespace, evaluator.isAck(ns)) << ns;
      EXPECT_EQ(defaulted.isNackInNamespace, evaluator.isNack(ns)) << ns;
      EXPECT_EQ(defaulted.isIso, evaluator.isIso());
      EXPECT_EQ(defaulted.isOriginalIncomingMessage, evaluator.isOriginalIncomingMessage());
      EXPECT_EQ(defaulted.isDD, evaluator.isDD());
      EXPECT_EQ(defaulted.isID, evaluator.isID());
      EXPECT_EQ(defaulted.checkReactivation, evaluator.checkReactivation());
      EXPECT_EQ(defaulted.issuer, evaluator.getIssuer());
      EXPECT_EQ(defaulted.overrideFeedbackId, evaluator.getOverrideFeedbackId());
      EXPECT_EQ(defaulted.overrideFeedbackProvider,
                static_cast<int>(evaluator.getOverrideFeedbackProvider()));
      EXPECT_TRUE(defaulted.addParams.empty());
    }
  }
}

// An evaluator that answers otherwise than every default, so that no answer of a round can pass
// for the default it replaced.
class ContraryEvaluator : public RoutingMessageEvaluator {
 public:
  explicit ContraryEvaluator(const DOMDocument* document)
      : RoutingMessageEvaluator(document, EVALUATOR_XML) {}

  std::string internalToString() override { return std::string(); }
  std::string getMessageType() override { return "T"; }
  bool isIso() const override { return true; }
  const RoutingAggregationCode& getAggregationCode(const RoutingAggregationCode&) override {
    return m_AggregationCode;
  }
  RoutingAggregationCode getBusinessAggregationCode() override { return {}; }
  Orvane::NameValueCollection getAddParams(const std::string& ref) override {
    Orvane::NameValueCollection params;
    params.add("ref", ref);
    params.add("b", "2");
    return params;
  }
  bool isReply() override { return true; }
  bool isAck() override { return true; }
  bool isNack() override { return false; }
  bool isAck(std::string ns) override { return ns == "ack"; }
  bool isNack(std::string ns) override { return ns == "nack"; }
  bool isBatch() override { return true; }
  bool updateRelatedMessages() override { return true; }
  bool isOriginalIncomingMessage() override { return true; }
  bool isDD() override { return true; }
  bool isID() override { return true; }
  std::string getIssuer() override { return "ISSUER1"; }
  std::string getOverrideFeedback() override { return "F"; }
  std::string getOverrideFeedbackId() override { return "FID1"; }
  FeedbackProvider getOverrideFeedbackProvider() override { return FEEDBACKPROVIDER_TFD; }
  wsrm::SequenceResponse* getSequenceResponse() override { return nullptr; }
  void UpdateMessage(RoutingMessage*) override {}
  bool checkReactivation() override { return false; }
  bool delayReply() override { return true; }
};

TEST(EvaluatorAnswersTest, AnswersOtherThanTheDefaultsArePassedOn) {
  auto document = testsupport::parse(MessageXml().xml());
  ContraryEvaluator evaluator(document.get());
  for (const char* ns : {"ack", "nack"}) {
    const Orvane::EvaluatorAnswers answers =
        Orvane::askEveryQuestion(evaluator, RoutingAggregationCode("MQID", "FID"), ns);
    EXPECT_EQ(answers.messageType, "T");
    EXPECT_TRUE(answers.isAck);
    EXPECT_FALSE(answers.isNack);
    EXPECT_TRUE(answers.isReply);
    EXPECT_TRUE(answers.delayReply);
    EXPECT_EQ(answers.overrideFeedback, "F");
    EXPECT_TRUE(answers.isBatch);
    EXPECT_TRUE(answers.updateRelatedMessages);
    EXPECT_FALSE(answers.sequenceResponse.has_value());
    const Orvane::DefaultedAnswers& defaulted = answers.defaulted;
    EXPECT_EQ(defaulted.isAckInNamespace, std::string(ns) == "ack");
    EXPECT_EQ(defaulted.isNackInNamespace, std::string(ns) == "nack");
    EXPECT_TRUE(defaulted.isIso);
    EXPECT_TRUE(defaulted.isOriginalIncomingMessage);
    EXPECT_TRUE(defaulted.isDD);
    EXPECT_TRUE(defaulted.isID);
    EXPECT_FALSE(defaulted.checkReactivation);
    EXPECT_EQ(defaulted.issuer, "ISSUER1");
    EXPECT_EQ(defaulted.overrideFeedbackId, "FID1");
    EXPECT_EQ(defaulted.overrideFeedbackProvider,
              static_cast<int>(RoutingMessageEvaluator::FEEDBACKPROVIDER_TFD));
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(defaulted.addParams, (Pairs{{"ref", ""}, {"b", "2"}}));
  }
}

}  // namespace
