#include "EvaluateCommand.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "Evaluate.h"
#include "ExitStatus.h"
#include "ForEachMessage.h"
#include "InterruptCleanup.h"
#include "JsonReport.h"
#include "MessageReader.h"
#include "Options.h"
#include "PluginLog.h"
#include "PluginPath.h"
#include "PluginRun.h"
#include "PrintVersion.h"
#include "Progress.h"
#include "ReadableReport.h"
#include "ResultsOutput.h"
#include "StandardError.h"
#include "ToXml.h"
#include "runtime/DocumentParser.h"

namespace mteval {
namespace {

RoutingAggregationCode feedbackRecord(const Options& options) {
  RoutingAggregationCode feedback(options.feedbackToken, options.feedbackId);
  for (const auto& field : options.feedbackFields) {
    feedback.addAggregationField(field.first, field.second);
  }
  return feedback;
}

// A message's result as it is printed, formatted on the thread that evaluated the message, so
// that the thread printing in input order only writes.
struct PrintedResult {
  std::string text;   // the JSON line, or the readable block
  std::string error;  // not empty: the message failed (in readable form, printed instead)
};

PrintedResult printedResult(const MessageResult& result, bool json) {
  if (json) return PrintedResult{jsonLine(result), result.error};
  if (!result.error.empty()) return PrintedResult{std::string(), result.error};
  return PrintedResult{readableBlock(result), std::string()};
}

// Prints results as they arrive, in the chosen format, and remembers whether any was an error.
class Printer {
 public:
  explicit Printer(bool json) : m_Json(json) {}

  void print(const PrintedResult& result) {
    if (!result.error.empty()) m_Failed = true;
    std::ostream& out = resultsOutput().stream();
    if (m_Json) {
      out << result.text << '\n';
    } else if (!result.error.empty()) {
      resultsOutput().drain();  // the results before it first, on a shared terminal
      printError(result.error);
    } else {
      out << (m_Printed++ > 0 ? "\n" : "") << result.text;
    }
  }
  bool failed() const { return m_Failed; }

 private:
  bool m_Json;
  bool m_Failed = false;
  int m_Printed = 0;
};

int evaluateFiles(const Options& options, PluginLoad& plugin, PluginLog& log) {
  configureHost(options);
  const RoutingAggregationCode feedback = feedbackRecord(options);
  const InterruptCleanup cleanup;
  Printer printer(options.json);
  RunProgress progress(options.files, wantsProgress(options));
  const auto finish = [&] {
    progress.finish();
    resultsOutput().flush();
    log.flush();
    return printer.failed() ? kExitFailed : kExitOk;
  };
  using Work = std::function<PrintedResult(const InputMessage&)>;
  forEachMessage<PrintedResult>(
      options.files, options.jobs,
      [&]() -> Work {
        auto parser = std::make_shared<Orvane::DocumentParser>();
        return [&, parser](const InputMessage& message) {
          return printedResult(evaluateMessage(message, *parser, plugin.plugin(), feedback),
                               options.json);
        };
      },
      [&](const MessageOrigin& origin, PrintedResult& result) {
        progress.beforeOutput(!options.json && !result.error.empty());
        printer.print(result);
        progress.delivered(origin.input, origin.inputBytesDone);
      },
      [&] {
        resultsOutput().flush();
        log.throwIfFailed();
      },
      // Nothing is left to do once the last result is out: the threads waiting for more need
      // not be woken and ended one by one.
      [&] { leaveWithPlugin(finish()); },
      // Xerces's initialisation (some 5 ms, mostly its regular expressions' Unicode ranges) and
      // the plugin's loading, here, while the threads open and read the first inputs.
      [&] { plugin.load(); });
  return finish();
}

}  // namespace

int evaluateCommand(const std::vector<std::string>& arguments) {
  Options options;
  if (const auto done = readCommandOptions(
          [&] {
            options = parseOptions(arguments);
            return options.action == Options::Action::kHelp;
          },
          usageText()))
    return *done;
  if (options.action == Options::Action::kVersion) return printVersion(options.pluginPath);
  if (options.toXml) return printMessagesAsXml(options);
  std::unique_ptr<PluginLog> log;
  try {
    log = std::make_unique<PluginLog>(options.logPath);
  } catch (const std::exception& e) {
    printError(e.what());
    return kExitUsage;
  }
  return runWhilePluginLoads(
      options.pluginPath, [&](PluginLoad& plugin) { return evaluateFiles(options, plugin, *log); });
}

}  // namespace mteval
