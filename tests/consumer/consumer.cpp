// Loads the plugin named on the command line, evaluates one FIN acknowledgement with it and
// prints what it answered; exits 0 iff the answers are those of an MT 012.
#include <iostream>
#include <memory>

#include "RoutingMessageEvaluator.h"
#include "runtime/DocumentParser.h"
#include "runtime/PluginLibrary.h"
#include "runtime/XmlPlatform.h"

// Built as C++20 (build-and-run), it must be compiled as C++20 whatever the package's flags.
#if defined(CONSUMER_CXX_STANDARD) && CONSUMER_CXX_STANDARD >= 20
static_assert(__cplusplus >= 202002L, "a flag of the Orvane package lowered the C++ standard");
#endif

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: consumer PLUGIN\n";
    return 2;
  }
  const Orvane::XmlPlatform platform;
  const Orvane::PluginLibrary library(argv[1]);
  Orvane::DocumentParser parser;
  const Orvane::DocumentPtr document = parser.parse(
      "<sg:SwiftMessage xmlns:sg='urn:xmlns:SWIFTMTs' xmlns:smt='urn:xmlns:SWIFTMTs'>"
      "<sg:ApplicationHeader MessageType='012'><sg:ApplicationHeaderOutput IOIdentifier='O'/>"
      "</sg:ApplicationHeader><smt:MessageText>"
      "<smt:tag106 tagValue='261221ORVABEBBAXXX4107000298'/></smt:MessageText></sg:SwiftMessage>",
      "consumer message");
  const std::unique_ptr<RoutingMessageEvaluator> evaluator(
      library.plugin().newInstance(document.get()));
  const RoutingAggregationCode& code =
      evaluator->getAggregationCode(RoutingAggregationCode("MQID", "queue-id-1"));
  std::cout << library.plugin().getName() << ' ' << evaluator->getMessageType() << ' '
            << (evaluator->isAck() ? "ACK" : "not ACK") << ' ' << code.getCorrelToken() << ' '
            << code.getCorrelId() << '\n';
  const bool expected = evaluator->getMessageType() == "012" && evaluator->isAck() &&
                        code.getCorrelId() == "ORVABEBBAXXX4107000298";
  return expected ? 0 : 1;
}
