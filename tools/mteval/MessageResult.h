#ifndef ORVANE_TOOLS_MTEVAL_MESSAGERESULT_H_
#define ORVANE_TOOLS_MTEVAL_MESSAGERESULT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mteval {

// A correlation record as the evaluator returned it.
struct AggregationCodeAnswer {
  std::string token;
  std::string id;
  std::map<std::string, std::string> fields;
  std::map<std::string, std::string> conditions;
};

// The evaluator's sequence response, copied before the evaluator (its owner) goes.
struct SequenceResponseAnswer {
  std::string kind;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // lower, upper
  std::string xml;
};

// The answers the evaluator interface defines with a default, which this plugin keeps.
struct DefaultedAnswers {
  bool isAckInNamespace = false;  // isAck and isNack asked with the document's namespace
  bool isNackInNamespace = false;
  bool isIso = false;
  bool isOriginalIncomingMessage = false;
  bool isDD = false;
  bool isID = false;
  bool checkReactivation = false;
  std::string issuer;
  std::string overrideFeedbackId;
  int overrideFeedbackProvider = 0;
  std::vector<std::pair<std::string, std::string>> addParams;  // asked for the empty reference
};

// Everything mteval learned about one message: an error, a document the plugin does not
// claim, or the plugin's answer to every question.
struct MessageResult {
  std::string file;
  std::string error;  // not empty: nothing else is set
  std::string ns;     // the namespace of the root element
  bool claimed = false;

  // Set iff claimed.
  std::string messageType;
  bool isAck = false;
  bool isNack = false;
  bool isReply = false;
  bool delayReply = false;
  std::string overrideFeedback;
  bool isBatch = false;
  bool updateRelatedMessages = false;
  AggregationCodeAnswer aggregationCode;
  AggregationCodeAnswer businessAggregationCode;
  std::optional<SequenceResponseAnswer> sequenceResponse;
  DefaultedAnswers defaulted;
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_MESSAGERESULT_H_
