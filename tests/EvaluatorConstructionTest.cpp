#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Evaluation.h"
#include "LogCapture.h"
#include "MessageXml.h"
#include "RoutingMessageEvaluator.h"
#include "WSRM/SequenceResponse.h"
#include "XmlUtil.h"
#include "runtime/TestSwitches.h"

namespace {

using testsupport::LogCapture;
using testsupport::MessageXml;

const char* const kDoc = "<sg:SwiftMessage xmlns:sg='urn:xmlns:SWIFTMTs'>";

TEST(EvaluatorConstructionTest, ReadsTypeOnTheHeaderAndIdentifierBelowIt) {
  const struct {
    std::string xml;
    const char* type;
  } cases[] = {
      {std::string(kDoc) +
           "<sg:ApplicationHeader MessageType='103'><sg:X><sg:Y IOIdentifier='O'/></sg:X>"
           "</sg:ApplicationHeader></sg:SwiftMessage>",
       "103"},
      // A MessageType below the header is not the header's.
      {std::string(kDoc) +
           "<sg:ApplicationHeader><sg:ApplicationHeaderInput MessageType='012' IOIdentifier='O'/>"
           "</sg:ApplicationHeader></sg:SwiftMessage>",
       ""},
      // Values are kept exactly as written, blanks included.
      {std::string(kDoc) + "<sg:ApplicationHeader MessageType=' 012 '><sg:I IOIdentifier='O'/>"
                           "</sg:ApplicationHeader></sg:SwiftMessage>",
       " 012 "},
  };
  for (const auto& c : cases) {
    LogCapture log;
    auto evaluation = testsupport::evaluate(c.xml);
    EXPECT_EQ(evaluation->getMessageType(), c.type) << c.xml;
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0], std::string("Initialized DavarOriZozovuz evaluator with message "
                                             "type: ") +
                                     c.type + " and IOIdentifier: O");
  }
}

TEST(EvaluatorConstructionTest, MissingHeaderAttributesStillMakeAnEvaluator) {
  LogCapture log;
  auto evaluation = testsupport::evaluate(MessageXml().noType().noIo().xml());
  EXPECT_EQ(evaluation->getMessageType(), "");
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "Initialized DavarOriZozovuz evaluator with message type:  and IOIdentifier: "}));
}

TEST(EvaluatorConstructionTest, ReadsTheHeaderThroughEntityReferences) {
  // A parser other than the host's may keep entity references; the header behind one counts.
  auto document = testsupport::parseKeepingEntityReferences(
      "<!DOCTYPE sg:S [<!ENTITY header \"<sg:ApplicationHeader xmlns:sg='urn:xmlns:SWIFTMTs' "
      "MessageType='012'><sg:I IOIdentifier='O'/></sg:ApplicationHeader>\">]>"
      "<sg:S xmlns:sg='urn:xmlns:SWIFTMTs'>&header;<sg:ApplicationHeader MessageType='103'/>"
      "</sg:S>");
  std::unique_ptr<RoutingMessageEvaluator> evaluator(
      testsupport::plugin().newInstance(document.get()));
  EXPECT_EQ(evaluator->getMessageType(), "012");
  EXPECT_TRUE(evaluator->isAck());
}

TEST(EvaluatorConstructionTest, BuildsItsOwnViewUnlessTheBaseSuppliesOne) {
  for (bool supplied : {false, true}) {
    const Orvane::ScopedBaseSuppliesView view(supplied);
    auto evaluation = testsupport::evaluate(MessageXml().type("012").io("O").xml());
    EXPECT_NE(Orvane::EvaluatorProbe::xpathView(*evaluation.evaluator), nullptr);
    EXPECT_EQ(Orvane::EvaluatorProbe::hasDocumentWrapper(*evaluation.evaluator), !supplied)
        << "supplied " << supplied;
    EXPECT_EQ(evaluation->getMessageType(), "012");
    EXPECT_EQ(evaluation->getOverrideFeedback(), "ACK");
  }
}

TEST(EvaluatorConstructionTest, InternalToStringIsTheHostsSerialisation) {
  auto evaluation = testsupport::evaluate(MessageXml().type("103").tag("20", "REF<&>").xml());
  const std::string text = evaluation->internalToString();
  EXPECT_EQ(text, Orvane::XmlUtil::SerializeToString(evaluation.document.get()));
  EXPECT_NE(text.find("tagValue=\"REF&lt;&amp;"), std::string::npos) << text;
}

TEST(EvaluatorConstructionTest, InternalToStringOfADocumentThatCannotBeWrittenThrowsAStdError) {
  // XML 1.1 carries a control character as a reference, which Xerces's writer refuses to write:
  // the host is given a std::exception for it, not one of Xerces's own types.
  auto evaluation = testsupport::evaluate(
      "<?xml version=\"1.1\"?><sg:SwiftMessage xmlns:sg=\"urn:xmlns:SWIFTMTs\">"
      "<sg:ApplicationHeader MessageType=\"103\"/><sg:X v=\"a&#20;b\"/></sg:SwiftMessage>");
  EXPECT_EQ(evaluation->getMessageType(), "103");
  try {
    const std::string text = evaluation->internalToString();
    ADD_FAILURE() << "written: " << text;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot write the document as XML: ", 0), 0u) << e.what();
  }
}

TEST(EvaluatorConstructionTest, DestructionSurvivesAResponseWhoseDestructorThrows) {
  for (auto sink : {LogCapture::Sink::kLive, LogCapture::Sink::kTerminated}) {
    LogCapture log(sink);
    auto evaluation = testsupport::evaluate(MessageXml().type("012").xml());
    ASSERT_NE(evaluation->getSequenceResponse(), nullptr);
    log.clear();
    {
      const Orvane::ScopedSequenceReleaseHook hook(
          [](const wsrm::SequenceResponse&) { throw std::runtime_error("release failed"); });
      EXPECT_NO_THROW(evaluation.evaluator.reset());
    }
    if (sink == LogCapture::Sink::kLive) {
      EXPECT_EQ(log.messages(),
                (std::vector<std::string>{"An error occured while deleting sequence response"}));
    } else {
      EXPECT_EQ(log.text(), "");
    }
  }
}

TEST(EvaluatorConstructionTest, DestructionWithoutAResponseDeletesAndLogsNothing) {
  int released = 0;
  const Orvane::ScopedSequenceReleaseHook hook(
      [&released](const wsrm::SequenceResponse&) { ++released; });
  {
    auto evaluation = testsupport::evaluate(MessageXml().type("103").io("O").xml());
    EXPECT_EQ(evaluation->getSequenceResponse(), nullptr);
    LogCapture log;
    evaluation.evaluator.reset();
    EXPECT_EQ(log.text(), "");
  }
  {
    auto evaluation = testsupport::evaluate(MessageXml().type("019").xml());
    evaluation->getSequenceResponse();
  }
  EXPECT_EQ(released, 1);
}

}  // namespace
