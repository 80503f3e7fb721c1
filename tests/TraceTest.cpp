#include "Trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "Evaluation.h"
#include "LogCapture.h"
#include "MessageXml.h"

namespace {

using testsupport::LogCapture;

// Returns the 1-based number of the first line of the plugin's source that holds `text`.
int pluginSourceLine(const std::string& text) {
  std::ifstream source(std::string(ORVANE_SOURCE_DIR) + "/DavarOriZozovuz/DavarOriZozovuz.cpp");
  int number = 0;
  for (std::string line; std::getline(source, line);) {
    ++number;
    if (line.find(text) != std::string::npos) return number;
  }
  ADD_FAILURE() << "no line holds " << text;
  return 0;
}

TEST(TraceTest, PluginLinesHaveTheHostsFormatByteForByte) {
  testsupport::CorrelationMethods methods(CorrelationOptions::TMETHOD_MIR,
                                          CorrelationOptions::METHOD_MQID,
                                          CorrelationOptions::SAA_METHOD_MQID);
  auto withMir = testsupport::evaluate(
      testsupport::MessageXml().type("012").tag("106", "261220BANKBEBBAXXX2222123456").xml());
  auto withoutMir = testsupport::evaluate(testsupport::MessageXml().type("012").xml());
  LogCapture log;
  withMir->getAggregationCode(RoutingAggregationCode());
  withoutMir->getAggregationCode(RoutingAggregationCode());
  EXPECT_EQ(log.text(), "DEBUG [DavarOriZozovuz/DavarOriZozovuz.cpp] - " +
                            std::to_string(pluginSourceLine("LOG_DEBUG(\"Message MIR is [\"")) +
                            " : Message MIR is [BANKBEBBAXXX2222123456]\n"
                            "TRACE [DavarOriZozovuz/DavarOriZozovuz.cpp] - " +
                            std::to_string(pluginSourceLine("LOG_TRACE(\"Message MIR could not")) +
                            " : Message MIR could not be obtained. Falling back to using WMQ id\n");
}

TEST(TraceTest, LineNumberIsDecimalWhateverTheStreamsFlags) {
  LogCapture log;
  Orvane::FileOutputter::getStream() << std::hex;
  LOG_DEBUG("x");
  EXPECT_NE(log.text().find("] - " + std::to_string(__LINE__ - 1) + " : x\n"), std::string::npos)
      << log.text();
}

TEST(TraceTest, TerminatedSinkWritesNothingAndComputesNoPiece) {
  int computed = 0;
  auto piece = [&computed] {
    ++computed;
    return std::string("piece");
  };
  {
    LogCapture log(LogCapture::Sink::kTerminated);
    LOG_DEBUG("value [", piece(), "]");
    LOG_TRACE("value [", piece(), "]");
    EXPECT_EQ(log.text(), "");
  }
  EXPECT_EQ(computed, 0);
  LogCapture log;
  LOG_TRACE("value [", piece(), "]");
  EXPECT_EQ(computed, 1);
  EXPECT_EQ(log.text().rfind("TRACE [", 0), 0u) << log.text();
  EXPECT_NE(log.text().find(" : value [piece]\n"), std::string::npos) << log.text();
}

}  // namespace
