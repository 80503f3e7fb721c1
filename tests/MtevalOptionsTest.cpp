#include "Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mteval::Options;
using mteval::parseOptions;

TEST(MtevalOptionsTest, DefaultsAreTheHostsOwn) {
  const Options options = parseOptions({"a.xml"});
  EXPECT_EQ(options.action, Options::Action::kEvaluate);
  EXPECT_EQ(options.files, std::vector<std::string>{"a.xml"});
  EXPECT_FALSE(options.pluginPath);
  EXPECT_EQ(options.tfdMethod, CorrelationOptions::TMETHOD_MIR);
  EXPECT_EQ(options.swiftMethod, CorrelationOptions::METHOD_MQID);
  EXPECT_EQ(options.saaMethod, CorrelationOptions::SAA_METHOD_MQID);
  EXPECT_EQ(options.feedbackToken, RoutingMessageEvaluator::AGGREGATIONTOKEN_MQID);
  EXPECT_EQ(options.feedbackId, "");
  EXPECT_TRUE(options.feedbackFields.empty());
  EXPECT_FALSE(options.json);
  EXPECT_FALSE(options.logPath);
  EXPECT_EQ(options.jobs, 1u);
}

TEST(MtevalOptionsTest, ValuesFollowAsNextArgumentOrAfterEquals) {
  const Options options = parseOptions({"--plugin",
                                        "p.so",
                                        "--tfd-method=correlid",
                                        "--swift-method",
                                        "trn",
                                        "--saa-method=trn",
                                        "--feedback-token",
                                        "FTPID",
                                        "--feedback-id=a=b",
                                        "--feedback-field",
                                        "MQCODE=1",
                                        "--feedback-field=MQCODE=2",
                                        "--feedback-field",
                                        "EMPTY=",
                                        "--json",
                                        "--log",
                                        "-",
                                        "--jobs",
                                        "8",
                                        "x.xml",
                                        "-",
                                        "y.xml"});
  EXPECT_EQ(*options.pluginPath, "p.so");
  EXPECT_EQ(options.tfdMethod, CorrelationOptions::TMETHOD_CORRELID);
  EXPECT_EQ(options.swiftMethod, CorrelationOptions::METHOD_TRN);
  EXPECT_EQ(options.saaMethod, CorrelationOptions::SAA_METHOD_TRN);
  EXPECT_EQ(options.feedbackToken, "FTPID");
  EXPECT_EQ(options.feedbackId, "a=b");
  EXPECT_EQ(options.feedbackFields,
            (std::map<std::string, std::string>{{"EMPTY", ""}, {"MQCODE", "2"}}));
  EXPECT_TRUE(options.json);
  EXPECT_EQ(*options.logPath, "-");
  EXPECT_EQ(options.jobs, 8u);
  EXPECT_EQ(options.files, (std::vector<std::string>{"x.xml", "-", "y.xml"}));
}

TEST(MtevalOptionsTest, ToXmlIsAFlagThatStillNeedsAFile) {
  const Options options = parseOptions({"x.fin", "--to-xml"});
  EXPECT_TRUE(options.toXml);
  EXPECT_EQ(options.action, Options::Action::kEvaluate);
  EXPECT_EQ(options.files, (std::vector<std::string>{"x.fin"}));
  EXPECT_FALSE(parseOptions({"x.fin"}).toXml);
  EXPECT_THROW(parseOptions({"--to-xml"}), mteval::UsageError);
  EXPECT_THROW(parseOptions({"--to-xml=yes", "x.fin"}), mteval::UsageError);
}

TEST(MtevalOptionsTest, DoubleDashEndsTheOptions) {
  const Options options = parseOptions({"--json", "--", "--json", "-x.xml"});
  EXPECT_TRUE(options.json);
  EXPECT_EQ(options.files, (std::vector<std::string>{"--json", "-x.xml"}));
}

TEST(MtevalOptionsTest, HelpAndVersionNeedNoFile) {
  EXPECT_EQ(parseOptions({"--help"}).action, Options::Action::kHelp);
  EXPECT_EQ(parseOptions({"--version", "--json"}).action, Options::Action::kVersion);
  EXPECT_EQ(parseOptions({"--help", "--version"}).action, Options::Action::kHelp);
}

TEST(MtevalOptionsTest, RefusesWhatCannotBeFollowed) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--json"},
      {"--nope", "a"},
      {"-j", "a"},
      {"--log"},
      {"--tfd-method", "MIR", "a"},
      {"--saa-method", "", "a"},
      {"--jobs", "257", "a"},
      {"--jobs", "1.5", "a"},
      {"--jobs", "", "a"},
      {"--feedback-field", "NAME", "a"},
      {"--help=1"},
  };
  for (const auto& arguments : cases) {
    EXPECT_THROW(parseOptions(arguments), mteval::UsageError)
        << ::testing::PrintToString(arguments);
  }
  EXPECT_EQ(parseOptions({"--jobs", "256", "a"}).jobs, 256u);
}

}  // namespace
