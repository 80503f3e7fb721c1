#ifndef ORVANE_TOOLS_MTEVAL_MESSAGERESULT_H_
#define ORVANE_TOOLS_MTEVAL_MESSAGERESULT_H_

#include <string>

#include "runtime/EvaluatorAnswers.h"

namespace mteval {

using Orvane::AggregationCodeAnswer;
using Orvane::DefaultedAnswers;
using Orvane::SequenceResponseAnswer;

// Everything mteval learned about one message: an error, a document the plugin does not
// claim, or the plugin's answer to every question (the answers are set iff claimed; the
// namespace forms of isAck and isNack are asked with the document's namespace).
struct MessageResult : Orvane::EvaluatorAnswers {
  std::string file;
  std::string error;  // not empty: nothing else is set
  std::string ns;     // the namespace of the root element
  bool claimed = false;
};

// Returns the name under which reports show a feedback provider (getOverrideFeedbackProvider):
// FTP, MQ, TFD or UNK, or its number when it is none of these.
inline std::string feedbackProviderName(int provider) {
  static const char* const kNames[] = {"FTP", "MQ", "TFD", "UNK"};
  if (provider >= 0 && provider < 4) return kNames[provider];
  return std::to_string(provider);
}

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_MESSAGERESULT_H_
