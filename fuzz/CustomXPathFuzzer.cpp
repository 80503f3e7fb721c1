// Feeds arbitrary bytes as an XPath expression to getCustomXPath of an evaluator over a
// complete message. An expression that does not compile or evaluate is refused with the
// documented exceptions; anything else thrown is a finding.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "FuzzHost.h"

namespace {

// Both prefixes are bound to one namespace, so sg and smt names differ only in prefix. MessageText
// also holds a comment, a processing instruction and mixed text with a line break, so expressions
// that select such nodes find something.
const char* const kMessage =
    "<sg:SwiftMessage xmlns:sg='urn:xmlns:SWIFTMTs' xmlns:smt='urn:xmlns:SWIFTMTs'>"
    "<sg:AckNack><sg:AckNackBasicHeader AckNackBasicHeaderText='F21BANKBEBBAXXX2222123456'/>"
    "<sg:AckNackMessageText><sg:tag177 tagValue='2612201200'/><sg:tag451 tagValue='1'/>"
    "<sg:tag405 tagValue='T13'/></sg:AckNackMessageText></sg:AckNack>"
    "<sg:BasicHeader ApplicationId='F' ServiceId='01' LogicalTerminalAddress='BANKBEBBAXXX'"
    " SessionNumber='2222' SequenceNumber='123456'/>"
    "<sg:ApplicationHeader MessageType='103'><sg:ApplicationHeaderInput IOIdentifier='I'"
    " ReceiverAddress='BANKDEFFXXXX' MessagePriority='N'/></sg:ApplicationHeader>"
    "<sg:UserHeader><sg:tag108 tagValue='MUR0001'/></sg:UserHeader>"
    "<smt:MessageText><smt:tag20 tagValue='REF123'/><smt:tag32A tagValue='261220EUR1234,56'/>"
    "<smt:tag70 tagValue='line one'/><!-- remark --><?pi data?>text&#10;more</smt:MessageText>"
    "</sg:SwiftMessage>";

// The evaluator points to the document without owning it, so it is declared second and would be
// destroyed first.
struct Message {
  Orvane::DocumentPtr document;
  std::unique_ptr<RoutingMessageEvaluator> evaluator;
};

Message& message() {
  // Built on the first input and reused by every later one, so the message is parsed only once.
  static Message* message = [] {
    fuzzing::FuzzHost& host = fuzzing::fuzzHost();
    auto* made = new Message;
    made->document = host.parser.parse(kMessage, "message");
    made->evaluator.reset(host.library.plugin().newInstance(made->document.get()));
    return made;
  }();
  return *message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RoutingMessageEvaluator& evaluator = *message().evaluator;
  const std::string xpath(reinterpret_cast<const char*>(data), size);
  // A refusal in the untrimmed pass ends the run, so trimming is tried only on accepted
  // expressions.
  for (bool trimmed : {false, true}) {
    try {
      evaluator.getCustomXPath(xpath, trimmed);
    } catch (const std::invalid_argument&) {
      // This type derives from logic_error, not runtime_error, so it needs its own handler.
      return 0;
    } catch (const std::runtime_error&) {
      return 0;
    }
  }
  return 0;
}
