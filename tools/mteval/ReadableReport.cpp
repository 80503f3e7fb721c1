#include "ReadableReport.h"

#include <cassert>
#include <sstream>

#include "TerminalText.h"

namespace mteval {
namespace {

// Two blanks of indent, the longest label ("sequence response") and two blanks.
const std::size_t kLabelWidth = 21;

// `text` in double quotes, a quote or backslash in it escaped with a backslash and a tab as
// "\t"; Block::line escapes the rest for the terminal.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* yesNo(bool answer) { return answer ? "yes" : "no"; }

class Block {
 public:
  // Every value comes from the message or the plugin: it reaches the terminal escaped, so that
  // none of its characters (an escape sequence, a C1 control, a line break) acts on it.
  void line(const std::string& label, const std::string& value) {
    std::string padded = "  " + label;
    padded.resize(kLabelWidth, ' ');
    m_Out << padded << terminalText(value) << '\n';
  }
  void pairs(const std::string& label, const std::map<std::string, std::string>& items) {
    for (const auto& item : items) line(label, item.first + " = " + quoted(item.second));
  }
  std::string text() const { return m_Out.str(); }

 private:
  std::ostringstream m_Out;
};

void addCode(Block& block, const std::string& label, const AggregationCodeAnswer& code) {
  block.line(label, (code.token.empty() ? "(no token)" : code.token) + " " + quoted(code.id));
  block.pairs("  field", code.fields);
  block.pairs("  condition", code.conditions);
}

std::string sequenceText(const std::optional<SequenceResponseAnswer>& response) {
  if (!response) return "none";
  std::string text = response->kind;
  for (const auto& range : response->ranges) {
    text += ", range " + std::to_string(range.first) + " to " + std::to_string(range.second);
  }
  return text;
}

void addDefaulted(Block& block, const DefaultedAnswers& answers) {
  block.line("other answers", std::string("iso ") + yesNo(answers.isIso) + ", original incoming " +
                                  yesNo(answers.isOriginalIncomingMessage) + ", DD " +
                                  yesNo(answers.isDD) + ", ID " + yesNo(answers.isID) +
                                  ", reactivation " + yesNo(answers.checkReactivation));
  std::string params;
  for (const auto& param : answers.addParams) {
    params += (params.empty() ? "" : ", ") + param.first + " = " + quoted(param.second);
  }
  block.line("", "issuer " + quoted(answers.issuer) + ", feedback id " +
                     quoted(answers.overrideFeedbackId) + ", provider " +
                     feedbackProviderName(answers.overrideFeedbackProvider) + ", add params " +
                     (params.empty() ? "none" : params));
}

}  // namespace

std::string readableBlock(const MessageResult& result) {
  assert(result.error.empty());
  Block block;
  if (!result.claimed) {
    block.line("namespace", quoted(result.ns) + ", not claimed by the plugin");
    return terminalText(result.file) + "\n" + block.text();
  }
  block.line("namespace", quoted(result.ns));
  block.line("message type", quoted(result.messageType));
  block.line("ack, nack", std::string(yesNo(result.isAck)) + ", " + yesNo(result.isNack));
  block.line("reply, delayed",
             std::string(yesNo(result.isReply)) + ", " + yesNo(result.delayReply));
  block.line("override feedback", quoted(result.overrideFeedback));
  block.line("batch", yesNo(result.isBatch));
  block.line("update related", yesNo(result.updateRelatedMessages));
  addCode(block, "aggregation code", result.aggregationCode);
  addCode(block, "business code", result.businessAggregationCode);
  block.line("sequence response", sequenceText(result.sequenceResponse));
  addDefaulted(block, result.defaulted);
  return terminalText(result.file) + "\n" + block.text();
}

}  // namespace mteval
