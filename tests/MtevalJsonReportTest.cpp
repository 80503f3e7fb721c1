#include "JsonReport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

mteval::MessageResult claimedResult(const std::string& text) {
  mteval::MessageResult result;
  result.file = text;
  result.ns = text;
  result.claimed = true;
  result.messageType = text;
  result.overrideFeedback = text;
  result.aggregationCode = {text, text, {{text, text}}, {{text + " IS NULL", text}}};
  result.businessAggregationCode = {text, text, {}, {}};
  result.sequenceResponse = Orvane::SequenceResponseAnswer{text, {{0, 1}, {5, 9}}, text};
  return result;
}

TEST(JsonReportTest, InvalidUtf8BecomesReplacementCharactersInEveryString) {
  const std::string broken = std::string("a\xff") + "\xc3" + "b\xed\xa0\x80" + "\"\n\x01";
  const std::string line = mteval::jsonLine(claimedResult(broken));
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto parsed = nlohmann::json::parse(line);  // throws on invalid UTF-8
  EXPECT_EQ(parsed["file"], parsed["messageType"]);
  const std::string decoded = parsed["file"];
  EXPECT_EQ(decoded.substr(0, 4), "a\xef\xbf\xbd");
  EXPECT_NE(decoded.find("\"\n\x01"), std::string::npos);
  EXPECT_EQ(parsed["aggregationCode"]["fields"][decoded], decoded);

  mteval::MessageResult error;
  error.file = broken;
  error.error = broken + ": cannot open";
  EXPECT_NO_THROW(nlohmann::json::parse(mteval::jsonLine(error)));
}

TEST(JsonReportTest, KeysComeInTheirFixedOrder) {
  const auto parsed = nlohmann::ordered_json::parse(mteval::jsonLine(claimedResult("x")));
  std::vector<std::string> keys;
  for (const auto& item : parsed.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "namespace", "claimed", "messageType", "isAck",
                                            "isNack", "isReply", "delayReply", "overrideFeedback",
                                            "isBatch", "updateRelatedMessages", "aggregationCode",
                                            "businessAggregationCode", "sequenceResponse"}));
  EXPECT_EQ(parsed["sequenceResponse"]["ranges"].dump(), "[[0,1],[5,9]]");
  std::vector<std::string> codeKeys;
  for (const auto& item : parsed["aggregationCode"].items()) codeKeys.push_back(item.key());
  EXPECT_EQ(codeKeys, (std::vector<std::string>{"token", "id", "fields", "conditions"}));

  mteval::MessageResult none = claimedResult("x");
  none.sequenceResponse.reset();
  EXPECT_TRUE(nlohmann::json::parse(mteval::jsonLine(none))["sequenceResponse"].is_null());
}

// The line as nlohmann's writer gives it: compact, keys in their order, bad UTF-8 replaced.
std::string referenceLine(const mteval::MessageResult& result) {
  using Json = nlohmann::ordered_json;
  const auto code = [](const mteval::AggregationCodeAnswer& answer) {
    Json object;
    object["token"] = answer.token;
    object["id"] = answer.id;
    object["fields"] = Json::object();
    for (const auto& pair : answer.fields) object["fields"][pair.first] = pair.second;
    object["conditions"] = Json::object();
    for (const auto& pair : answer.conditions) object["conditions"][pair.first] = pair.second;
    return object;
  };
  Json object;
  object["file"] = result.file;
  object["namespace"] = result.ns;
  object["claimed"] = result.claimed;
  object["messageType"] = result.messageType;
  object["isAck"] = result.isAck;
  object["isNack"] = result.isNack;
  object["isReply"] = result.isReply;
  object["delayReply"] = result.delayReply;
  object["overrideFeedback"] = result.overrideFeedback;
  object["isBatch"] = result.isBatch;
  object["updateRelatedMessages"] = result.updateRelatedMessages;
  object["aggregationCode"] = code(result.aggregationCode);
  object["businessAggregationCode"] = code(result.businessAggregationCode);
  Json response;
  response["kind"] = result.sequenceResponse->kind;
  response["ranges"] = Json::array();
  for (const auto& range : result.sequenceResponse->ranges) {
    response["ranges"].push_back({range.first, range.second});
  }
  response["xml"] = result.sequenceResponse->xml;
  object["sequenceResponse"] = response;
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Random texts of every byte, and of runs that look like UTF-8 sequences, whole or cut.
TEST(JsonReportTest, WritesWhatAGeneralJsonWriterWrites) {
  std::mt19937 random(16);
  const std::vector<std::string> pieces = {"a",
                                           "\"",
                                           "\\",
                                           "\x7f",
                                           "\xc3\xa9",
                                           "\xe2\x82\xac",
                                           "\xf0\x9f\x92\xb6",
                                           "\xed\x9f\xbf",
                                           "\xef\xbf\xbf",
                                           "\xf4\x8f\xbf\xbf",
                                           "/",
                                           "<&>"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) {
      if (random() % 2 == 0) {
        text += static_cast<char>(random() % 256);
      } else {
        const std::string& piece = pieces[random() % pieces.size()];
        text += piece.substr(0, 1 + random() % piece.size());  // whole or cut short
      }
    }
    mteval::MessageResult result = claimedResult(text);
    result.isAck = round % 2 == 0;
    result.sequenceResponse->ranges = {{random(), std::uint64_t{random()} << 32}};
    ASSERT_EQ(mteval::jsonLine(result), referenceLine(result)) << ::testing::PrintToString(text);
  }
}

// Appended after what the text holds, also when escapes make it far longer than the text.
TEST(JsonReportTest, AppendsAJsonStringAfterWhatIsThere) {
  const std::vector<std::string> texts = {"",
                                          "plain",
                                          std::string(1000, '"'),
                                          std::string(700, '\x01'),
                                          std::string(300, '\xff') + "\xc3\xa9",
                                          std::string(5000, 'a') + "\n"};
  for (const std::string& text : texts) {
    std::string out = "{\"key\":";
    mteval::appendJsonString(out, text);
    EXPECT_EQ(out, "{\"key\":" + nlohmann::json(text).dump(
                                     -1, ' ', false, nlohmann::json::error_handler_t::replace))
        << ::testing::PrintToString(text.substr(0, 8));
  }
}

}  // namespace
