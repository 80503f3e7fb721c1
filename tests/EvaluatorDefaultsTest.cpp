#include "RoutingMessageEvaluator.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Evaluation.h"
#include "MessageXml.h"

namespace {

// An evaluator that overrides only what the base leaves pure, so the base's defaults show.
class BareEvaluator : public RoutingMessageEvaluator {
 public:
  BareEvaluator(const DOMDocument* document, bool ack, bool nack)
      : RoutingMessageEvaluator(document, EVALUATOR_XML), m_Ack(ack), m_Nack(nack) {}

  std::string internalToString() override { return std::string(); }
  std::string getMessageType() override { return std::string(); }
  const RoutingAggregationCode& getAggregationCode(const RoutingAggregationCode&) override {
    return m_AggregationCode;
  }
  RoutingAggregationCode getBusinessAggregationCode() override { return {}; }
  bool isReply() override { return m_Ack || m_Nack; }
  bool isAck() override { return m_Ack; }
  bool isNack() override { return m_Nack; }
  bool isBatch() override { return false; }
  bool updateRelatedMessages() override { return false; }
  std::string getOverrideFeedback() override { return std::string(); }
  wsrm::SequenceResponse* getSequenceResponse() override { return nullptr; }
  void UpdateMessage(RoutingMessage*) override {}
  bool delayReply() override { return false; }

  using RoutingMessageEvaluator::isAck;
  using RoutingMessageEvaluator::isNack;

 private:
  bool m_Ack;
  bool m_Nack;
};

const std::string kNamespace = "urn:xmlns:SWIFTMTs";

class EvaluatorDefaultsTest : public ::testing::Test {
 protected:
  Orvane::DocumentPtr m_Document = testsupport::parse(testsupport::MessageXml().xml());
};

TEST_F(EvaluatorDefaultsTest, StatelessDefaultsAnswerAsTheHostDefines) {
  BareEvaluator bare(m_Document.get(), false, false);
  RoutingMessageEvaluator& evaluator = bare;
  EXPECT_FALSE(evaluator.isIso());
  EXPECT_FALSE(evaluator.isOriginalIncomingMessage());
  EXPECT_FALSE(evaluator.isDD());
  EXPECT_FALSE(evaluator.isID());
  EXPECT_TRUE(evaluator.checkReactivation());
  EXPECT_EQ(evaluator.getIssuer(), "");
  EXPECT_EQ(evaluator.getOverrideFeedbackId(), "");
  EXPECT_EQ(evaluator.getOverrideFeedbackProvider(), RoutingMessageEvaluator::FEEDBACKPROVIDER_MQ);
  EXPECT_EQ(static_cast<int>(evaluator.getOverrideFeedbackProvider()), 1);
  for (const char* ref : {"", "REF", "anything"}) {
    EXPECT_TRUE(evaluator.getAddParams(ref).empty()) << ref;
  }
}

struct NamespaceCase {
  bool own;        // what isAck() / isNack() answer
  std::string ns;  // the argument
  bool expected;
};

TEST_F(EvaluatorDefaultsTest, NamespaceFormsCombineTheOwnTestWithAnExactMatch) {
  const NamespaceCase cases[] = {
      {true, "", true},
      {false, "", false},
      {true, kNamespace, true},
      {false, kNamespace, false},
      {true, "URN:XMLNS:SWIFTMTS", false},
      {true, "urn:xmlns:SWIFT", false},
      {true, kNamespace + " ", false},
      {true, kNamespace + "s", false},
  };
  for (const NamespaceCase& c : cases) {
    BareEvaluator ack(m_Document.get(), c.own, false);
    BareEvaluator nack(m_Document.get(), false, c.own);
    EXPECT_EQ(ack.isAck(c.ns), c.expected) << "own " << c.own << ", ns \"" << c.ns << "\"";
    EXPECT_EQ(nack.isNack(c.ns), c.expected) << "own " << c.own << ", ns \"" << c.ns << "\"";
    EXPECT_FALSE(ack.isNack(c.ns));
    EXPECT_FALSE(nack.isAck(c.ns));
  }
}

TEST_F(EvaluatorDefaultsTest, BaseRefusesANullDocument) {
  EXPECT_THROW(BareEvaluator(nullptr, false, false), std::invalid_argument);
}

}  // namespace
