#include "JsonReport.h"

#include <cstdint>
#include <map>
#include <optional>

#include "JsonWriter.h"

namespace mteval {
namespace {

void write(JsonLine& out, const std::map<std::string, std::string>& pairs) {
  out.open('{');
  for (const auto& pair : pairs) {
    out.textKey(pair.first);
    out.string(pair.second);
  }
  out.close('}');
}

void write(JsonLine& out, const AggregationCodeAnswer& code) {
  out.open('{');
  out.member("token", code.token);
  out.member("id", code.id);
  out.key("fields");
  write(out, code.fields);
  out.key("conditions");
  write(out, code.conditions);
  out.close('}');
}

void write(JsonLine& out, const std::optional<SequenceResponseAnswer>& response) {
  if (!response) {
    out.null();
    return;
  }
  out.open('{');
  out.member("kind", response->kind);
  out.key("ranges");
  out.open('[');
  for (const auto& range : response->ranges) {
    out.open('[');
    out.number(range.first);
    out.number(range.second);
    out.close(']');
  }
  out.close(']');
  out.member("xml", response->xml);
  out.close('}');
}

// The answers that the readable report's "other answers" lines show.
void write(JsonLine& out, const DefaultedAnswers& answers) {
  out.open('{');
  out.member("isIso", answers.isIso);
  out.member("isOriginalIncomingMessage", answers.isOriginalIncomingMessage);
  out.member("isDD", answers.isDD);
  out.member("isID", answers.isID);
  out.member("checkReactivation", answers.checkReactivation);
  out.member("issuer", answers.issuer);
  out.member("overrideFeedbackId", answers.overrideFeedbackId);
  out.member("overrideFeedbackProvider", feedbackProviderName(answers.overrideFeedbackProvider));
  // In the plugin's order, a name possibly more than once: pairs, not an object.
  out.key("addParams");
  out.open('[');
  for (const auto& param : answers.addParams) {
    out.open('[');
    out.string(param.first);
    out.string(param.second);
    out.close(']');
  }
  out.close(']');
  out.close('}');
}

std::size_t textSize(const std::map<std::string, std::string>& pairs) {
  std::size_t size = 0;
  for (const auto& pair : pairs) size += pair.first.size() + pair.second.size() + 6;
  return size;
}

std::size_t textSize(const AggregationCodeAnswer& code) {
  return code.token.size() + code.id.size() + textSize(code.fields) + textSize(code.conditions);
}

// About the length of the line of `result`: the keys, punctuation and booleans of a claimed
// message (576 bytes at most), its texts and a little for escapes and numbers.
std::size_t expectedSize(const MessageResult& result) {
  std::size_t texts = result.file.size() + result.error.size() + result.ns.size() +
                      result.messageType.size() + result.overrideFeedback.size() +
                      textSize(result.aggregationCode) + textSize(result.businessAggregationCode) +
                      result.defaulted.issuer.size() + result.defaulted.overrideFeedbackId.size();
  for (const auto& param : result.defaulted.addParams) {
    texts += param.first.size() + param.second.size() + 8;
  }
  if (result.sequenceResponse) {
    texts += result.sequenceResponse->kind.size() + result.sequenceResponse->xml.size() +
             result.sequenceResponse->ranges.size() * 24;
  }
  return 576 + texts + texts / 8;
}

}  // namespace

std::string jsonLine(const MessageResult& result) {
  JsonLine out(expectedSize(result));
  out.open('{');
  out.member("file", result.file);
  if (!result.error.empty()) {
    out.member("error", result.error);
  } else {
    out.member("namespace", result.ns);
    out.member("claimed", result.claimed);
  }
  if (result.error.empty() && result.claimed) {
    out.member("messageType", result.messageType);
    out.member("isAck", result.isAck);
    out.member("isNack", result.isNack);
    out.member("isReply", result.isReply);
    out.member("delayReply", result.delayReply);
    out.member("overrideFeedback", result.overrideFeedback);
    out.member("isBatch", result.isBatch);
    out.member("updateRelatedMessages", result.updateRelatedMessages);
    out.key("aggregationCode");
    write(out, result.aggregationCode);
    out.key("businessAggregationCode");
    write(out, result.businessAggregationCode);
    out.key("sequenceResponse");
    write(out, result.sequenceResponse);
    out.key("otherAnswers");
    write(out, result.defaulted);
  }
  out.close('}');
  return out.take();
}

}  // namespace mteval
