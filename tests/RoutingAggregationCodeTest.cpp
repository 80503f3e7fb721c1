#include "RoutingAggregationCode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"

namespace {

std::vector<std::string> names(const RoutingAggregationFieldArray& map) {
  std::vector<std::string> result;
  for (const auto& entry : map) result.push_back(entry.first);
  return result;
}

TEST(RoutingAggregationCodeTest, AddingNeverOverwritesAFieldOrCondition) {
  RoutingAggregationCode code;
  code.addAggregationField("A", "1");
  code.addAggregationField("A", "2");
  code.addAggregationCondition("A", "3");
  code.addAggregationCondition("A", "4");
  EXPECT_EQ(code.getFields(), (RoutingAggregationFieldArray{{"A", "1"}}));
  EXPECT_EQ(code.getConditions(), (RoutingAggregationConditionArray{{"A", "3"}}));
}

TEST(RoutingAggregationCodeTest, TraversesNamesInByteOrder) {
  RoutingAggregationCode code;
  for (const char* name : {"B", "a", "AB", "A"}) code.addAggregationField(name, "v");
  EXPECT_EQ(names(code.getFields()), (std::vector<std::string>{"A", "AB", "B", "a"}));
  EXPECT_EQ(code.getAggregationFieldName(1), "AB");
  EXPECT_EQ(code.getAggregationFieldName(4), "");
}

TEST(RoutingAggregationCodeTest, StoresEmptyNamesAndValues) {
  RoutingAggregationCode code;
  code.addAggregationField("", "empty name");
  code.addAggregationField("empty value", "");
  EXPECT_EQ(code.getFields(),
            (RoutingAggregationFieldArray{{"", "empty name"}, {"empty value", ""}}));
  EXPECT_TRUE(code.containsAggregationField("empty value"));
  EXPECT_FALSE(code.containsAggregationField("absent"));
  EXPECT_EQ(code.getAggregationField(std::string("absent")), "");
}

TEST(RoutingAggregationCodeTest, TokenAndIdAreReplacedAndReturnedAsCopies) {
  RoutingAggregationCode code;
  code.setCorrelToken("first");
  code.setCorrelToken("second");
  code.setCorrelId("id");
  code.setCorrelId("");
  std::string token = code.getCorrelToken();
  token += " changed";
  EXPECT_EQ(code.getCorrelToken(), "second");
  EXPECT_EQ(code.getCorrelId(), "");
}

TEST(RoutingAggregationCodeTest, TwoTextConstructorSetsTokenThenIdAndNothingElse) {
  const RoutingAggregationCode code("TRN", "REF123");
  EXPECT_EQ(code.getCorrelToken(), "TRN");
  EXPECT_EQ(code.getCorrelId(), "REF123");
  EXPECT_TRUE(code.getFields().empty());
  EXPECT_TRUE(code.getConditions().empty());
}

TEST(RoutingAggregationCodeTest, HostOperationsSetCountAndClear) {
  RoutingAggregationCode code("T", "I");
  code.addAggregationField("F", "1");
  code.setAggregationField("F", "2");
  code.addAggregationCondition("C", "");
  EXPECT_EQ(code.getAggregationField(std::string("F")), "2");
  EXPECT_EQ(code.getAggregationField(0u), "2");
  EXPECT_EQ(code.getAggregationFieldName(0u), "F");
  // A position past the last field names nothing.
  EXPECT_EQ(code.getAggregationField(1u), "");
  EXPECT_EQ(code.getAggregationFieldName(1u), "");
  EXPECT_EQ(code.Size(), 1u);
  {
    testsupport::LogCapture log;
    code.Dump();
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Aggregation code token [T] id [I]",
                                                        "Aggregation field [F] = [2]",
                                                        "Aggregation condition [C] = []"}));
  }
  RoutingAggregationCode copy;
  copy = code;
  code.Clear();
  EXPECT_EQ(code.Size(), 0u);
  EXPECT_TRUE(code.getConditions().empty());
  EXPECT_EQ(code.getCorrelToken(), "");
  EXPECT_EQ(copy.getCorrelToken(), "T");
  EXPECT_EQ(copy.getFields().size(), 1u);
  EXPECT_EQ(copy.getConditions().size(), 1u);
}

}  // namespace
