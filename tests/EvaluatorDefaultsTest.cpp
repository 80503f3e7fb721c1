#include "RoutingMessageEvaluator.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <xalanc/XalanDOM/XalanAttr.hpp>
#include <xalanc/XalanDOM/XalanDOMString.hpp>
#include <xalanc/XalanDOM/XalanDocument.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNodeList.hpp>

#include "Evaluation.h"
#include "MessageXml.h"
#include "XPathHelper.h"
#include "runtime/Utf.h"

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
  xalanc::XalanDocument* view() const { return m_XalanDocument; }

 private:
  bool m_Ack;
  bool m_Nack;
};

const std::string kNamespace = "urn:xmlns:SWIFTMTs";

class EvaluatorDefaultsTest : public ::testing::Test {
 protected:
  Orvane::DocumentPtr m_Document = testsupport::parse(testsupport::MessageXml().xml());
};

// The eleven defaults, whatever the message: the stateless nine here, the namespace forms below.
void expectStatelessDefaults(RoutingMessageEvaluator& evaluator) {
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

TEST_F(EvaluatorDefaultsTest, StatelessDefaultsAnswerAsTheHostDefines) {
  BareEvaluator bare(m_Document.get(), false, false);
  expectStatelessDefaults(bare);
}

// The plugin inherits the eleven unchanged: over messages whose issuer, TRN, MIR and
// acknowledgement are all there to be read, it still answers exactly the base's defaults.
TEST_F(EvaluatorDefaultsTest, ThePluginKeepsTheBaseDefaults) {
  using testsupport::MessageXml;
  const std::string kMir = "261220BANKBEBBAXXX2222123456";
  const MessageXml messages[] = {
      MessageXml().type("012").io("O").mir(kMir).tag("106", kMir),
      MessageXml().type("019").io("O").mir(kMir).tag("106", kMir).tag("432", "H80"),
      MessageXml().type("103").io("I").tag("20", "REF1").ackNack("0", "", "F21BANKBEBBAXXX"),
      MessageXml().type("103").io("I").tag("20", "REF1").ackNack("1", "T13", "F21BANKBEBBAXXX"),
      MessageXml().type("RPN").io("O").mir(kMir).tag("20", "REF9").tag("21", "BATCH7"),
  };
  for (const MessageXml& message : messages) {
    const std::string xml = message.xml();
    SCOPED_TRACE(xml);
    auto evaluation = testsupport::evaluate(xml);
    RoutingMessageEvaluator& evaluator = *evaluation.evaluator;
    expectStatelessDefaults(evaluator);
    for (const std::string& ns : {std::string(), kNamespace}) {
      EXPECT_EQ(evaluator.isAck(ns), evaluator.isAck()) << '"' << ns << '"';
      EXPECT_EQ(evaluator.isNack(ns), evaluator.isNack()) << '"' << ns << '"';
    }
    for (const char* other : {"URN:XMLNS:SWIFTMTS", "urn:xmlns:SWIFT", "urn:xmlns:SWIFTMTs "}) {
      EXPECT_FALSE(evaluator.isAck(other)) << other;
      EXPECT_FALSE(evaluator.isNack(other)) << other;
    }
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

// The view that the base supplies reads the document as it is at every call: an attribute node
// that a plugin holds gives the value set since, not the one it read before.
TEST_F(EvaluatorDefaultsTest, TheViewsAttributesReadTheirValueAfresh) {
  auto document = testsupport::parse(testsupport::MessageXml().tag("20", "OLD").xml());
  BareEvaluator bare(document.get(), false, false);
  const auto* node = dynamic_cast<const xalanc::XalanAttr*>(
      Orvane::XPathHelper::Evaluate("//smt:tag20/@tagValue", bare.view(), ""));
  ASSERT_NE(node, nullptr);
  const auto valueOf = [](const xalanc::XalanDOMString& value) {
    return Orvane::toUtf8(value.c_str(), value.length());
  };
  EXPECT_EQ(valueOf(node->getNodeValue()), "OLD");
  EXPECT_EQ(valueOf(node->getValue()), "OLD");
  auto* tag20 = dynamic_cast<xercesc::DOMElement*>(
      document->getElementsByTagNameNS(u"urn:xmlns:SWIFTMTs", u"tag20")->item(0));
  ASSERT_NE(tag20, nullptr);
  for (const char16_t* value : {u"NEW", u"", u"LAST"}) {
    tag20->setAttribute(u"tagValue", value);
    EXPECT_EQ(valueOf(node->getNodeValue()), Orvane::toUtf8(value));
    EXPECT_EQ(valueOf(node->getValue()), Orvane::toUtf8(value));
    EXPECT_EQ(Orvane::XPathHelper::SerializeToString(node), Orvane::toUtf8(value));
  }
}

// Hosts match records by these texts: each is the constant's name after its category prefix.
TEST(EvaluatorConstantsTest, EachTextIsTheNameAfterItsPrefix) {
#define ORVANE_CONSTANT(prefix, name) \
  { RoutingMessageEvaluator::prefix##name, #name }
  const struct {
    const std::string& text;
    const char* name;
  } constants[] = {
      ORVANE_CONSTANT(FEEDBACKFTP_, ACK),
      ORVANE_CONSTANT(FEEDBACKFTP_, APPROVED),
      ORVANE_CONSTANT(FEEDBACKFTP_, CSMAPPROVED),
      ORVANE_CONSTANT(FEEDBACKFTP_, RJCT),
      ORVANE_CONSTANT(FEEDBACKFTP_, REACT),
      ORVANE_CONSTANT(FEEDBACKFTP_, MSG),
      ORVANE_CONSTANT(FEEDBACKFTP_, LATERJCT),
      ORVANE_CONSTANT(FEEDBACKFTP_, REFUSE),
      ORVANE_CONSTANT(FEEDBACKFTP_, LOSTRFD),
      ORVANE_CONSTANT(FEEDBACKFTP_, NOREACT),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, FTPID),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, FTPCODE),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, SAACODE),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, TFDCODE),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, SWIFTCODE),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, MIR),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, MQID),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, MQCODE),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, PAYLOAD),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, REQUESTOR),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, BATCHID),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, OBATCHID),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, BATCHSEQ),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, TRN),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, OSESSION),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, ISESSION),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, ISSUER),
      ORVANE_CONSTANT(AGGREGATIONTOKEN_, CORRELID),
  };
#undef ORVANE_CONSTANT
  for (const auto& constant : constants) EXPECT_EQ(constant.text, constant.name);
}

}  // namespace
