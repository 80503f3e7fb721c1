#include "JsonReport.h"

#include <nlohmann/json.hpp>

namespace mteval {
namespace {

// Keys keep the order in which they are added, so every line reads alike.
using Json = nlohmann::ordered_json;

Json toJson(const std::map<std::string, std::string>& pairs) {
  Json object = Json::object();
  for (const auto& pair : pairs) object[pair.first] = pair.second;
  return object;
}

Json toJson(const AggregationCodeAnswer& code) {
  Json object;
  object["token"] = code.token;
  object["id"] = code.id;
  object["fields"] = toJson(code.fields);
  object["conditions"] = toJson(code.conditions);
  return object;
}

Json toJson(const std::optional<SequenceResponseAnswer>& response) {
  if (!response) return nullptr;
  Json ranges = Json::array();
  for (const auto& range : response->ranges) ranges.push_back({range.first, range.second});
  Json object;
  object["kind"] = response->kind;
  object["ranges"] = ranges;
  object["xml"] = response->xml;
  return object;
}

Json toJson(const MessageResult& result) {
  Json object;
  object["file"] = result.file;
  if (!result.error.empty()) {
    object["error"] = result.error;
    return object;
  }
  object["namespace"] = result.ns;
  object["claimed"] = result.claimed;
  if (!result.claimed) return object;
  object["messageType"] = result.messageType;
  object["isAck"] = result.isAck;
  object["isNack"] = result.isNack;
  object["isReply"] = result.isReply;
  object["delayReply"] = result.delayReply;
  object["overrideFeedback"] = result.overrideFeedback;
  object["isBatch"] = result.isBatch;
  object["updateRelatedMessages"] = result.updateRelatedMessages;
  object["aggregationCode"] = toJson(result.aggregationCode);
  object["businessAggregationCode"] = toJson(result.businessAggregationCode);
  object["sequenceResponse"] = toJson(result.sequenceResponse);
  return object;
}

}  // namespace

std::string jsonLine(const MessageResult& result) {
  return toJson(result).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace mteval
