// mteval: evaluates SWIFT MT messages in XML with the evaluator plugin, as the routing engine
// does, and prints the plugin's answers.
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Evaluate.h"
#include "ExitStatus.h"
#include "ForEachMessage.h"
#include "JsonReport.h"
#include "LineLog.h"
#include "MessageReader.h"
#include "Options.h"
#include "PluginPath.h"
#include "Progress.h"
#include "ReadableReport.h"
#include "Replay.h"
#include "Serve.h"
#include "StandardError.h"
#include "Status.h"
#include "Trace.h"
#include "XmlFiles.h"
#include "runtime/DocumentParser.h"
#include "runtime/PluginLibrary.h"
#include "runtime/XmlPlatform.h"

namespace {

using mteval::kExitFailed;
using mteval::kExitOk;
using mteval::kExitUsage;

// Where the plugin's log lines go, for the life of the object; no log at all by default.
class LogSetting {
 public:
  // Throws std::runtime_error when the log file cannot be opened.
  explicit LogSetting(const std::optional<std::string>& path) {
    if (!path) {
      Orvane::FileOutputter::terminate();
      return;
    }
    std::ostream* target = &std::cerr;
    if (*path != "-") {
      m_File = std::make_unique<std::ofstream>(*path, std::ios::trunc);
      if (!*m_File) {
        throw std::runtime_error("cannot open log file " + *path + ": " + std::strerror(errno));
      }
      target = m_File.get();
    }
    m_Log = m_File ? std::make_unique<mteval::LineLog>(*target)
                   : std::make_unique<mteval::LineLog>(*target, mteval::standardErrorLock());
    Orvane::FileOutputter::setStream(m_Log->stream());
    Orvane::FileOutputter::revive();
  }
  ~LogSetting() {
    Orvane::FileOutputter::terminate();
    Orvane::FileOutputter::setStream(std::cerr);
  }
  LogSetting(const LogSetting&) = delete;
  LogSetting& operator=(const LogSetting&) = delete;

 private:
  std::unique_ptr<std::ofstream> m_File;
  std::unique_ptr<mteval::LineLog> m_Log;
};

RoutingAggregationCode feedbackRecord(const mteval::Options& options) {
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

PrintedResult printedResult(const mteval::MessageResult& result, bool json) {
  if (json) return PrintedResult{mteval::jsonLine(result), result.error};
  if (!result.error.empty()) return PrintedResult{std::string(), result.error};
  return PrintedResult{mteval::readableBlock(result), std::string()};
}

// Prints results as they arrive, in the chosen format, and remembers whether any was an error.
class Printer {
 public:
  explicit Printer(bool json) : m_Json(json) {}

  void print(const PrintedResult& result) {
    if (!result.error.empty()) m_Failed = true;
    if (m_Json) {
      std::cout << result.text << '\n';
    } else if (!result.error.empty()) {
      std::cout.flush();
      mteval::printError(result.error);
    } else {
      std::cout << (m_Printed++ > 0 ? "\n" : "") << result.text;
    }
  }
  bool failed() const { return m_Failed; }

 private:
  bool m_Json;
  bool m_Failed = false;
  int m_Printed = 0;
};

// A progress line on a terminal, unless asked to be quiet or the plugin logs to the terminal.
bool wantsProgress(const mteval::Options& options) {
  return !options.quiet && options.logPath != std::optional<std::string>("-");
}

int evaluateFiles(const mteval::Options& options, Plugin& plugin) {
  mteval::configureHost(options);
  const RoutingAggregationCode feedback = feedbackRecord(options);
  Printer printer(options.json);
  mteval::RunProgress progress(options.files, wantsProgress(options));
  using Work = std::function<PrintedResult(const mteval::InputMessage&)>;
  mteval::forEachMessage<PrintedResult>(
      options.files, options.jobs,
      [&]() -> Work {
        auto parser = std::make_shared<Orvane::DocumentParser>();
        return [&, parser](const mteval::InputMessage& message) {
          return printedResult(mteval::evaluateMessage(message, *parser, plugin, feedback),
                               options.json);
        };
      },
      [&](const mteval::MessageOrigin& origin, PrintedResult& result) {
        progress.beforeOutput(!options.json && !result.error.empty());
        printer.print(result);
        progress.delivered(origin.input, origin.inputBytesDone);
      });
  progress.finish();
  std::cout.flush();
  return printer.failed() ? kExitFailed : kExitOk;
}

// A message's document as --to-xml prints it, or the reason it has none.
struct XmlOutput {
  std::string xml;
  std::string error;  // not empty: there is no document
};

// Prints the XML that each message gives, as evaluation would see it, or with --out writes it to
// a file of its own; a message that cannot be read, converted or written gives its error on
// standard error instead.
int printXml(const mteval::Options& options) {
  std::optional<mteval::XmlFiles> files;
  if (options.outDir) {
    try {
      files.emplace(*options.outDir);
    } catch (const std::exception& e) {
      mteval::printError(e.what());
      return kExitUsage;
    }
  }
  bool failed = false;
  mteval::RunProgress progress(options.files, wantsProgress(options));
  mteval::forEachMessage<XmlOutput>(
      options.files, options.jobs,
      []() -> std::function<XmlOutput(const mteval::InputMessage&)> {
        return [](const mteval::InputMessage& message) {
          try {
            return XmlOutput{mteval::documentText(message), std::string()};
          } catch (...) {
            return XmlOutput{std::string(),
                             mteval::failureText(message.name, std::current_exception())};
          }
        };
      },
      [&](const mteval::MessageOrigin& origin, XmlOutput& output) {
        if (output.error.empty() && files) {
          try {
            files->write(options.files[origin.input], origin.name, output.xml);
          } catch (const std::exception& e) {
            output.error = e.what();
          }
        }
        progress.beforeOutput(!output.error.empty());
        if (output.error.empty()) {
          if (!files) std::cout << output.xml;
        } else {
          failed = true;
          std::cout.flush();
          mteval::printError(output.error);
        }
        progress.delivered(origin.input, origin.inputBytesDone);
      });
  progress.finish();
  std::cout.flush();
  return failed ? kExitFailed : kExitOk;
}

// A plugin that cannot be loaded is named in the plugin's line; a broken one is an error.
int printVersion(const mteval::Options& options) {
  std::cout << "mteval " << MTEVAL_VERSION << '\n';
  const std::string path = options.pluginPath.value_or(mteval::defaultPluginPath());
  try {
    const Orvane::PluginLibrary library(path);
    std::cout << "plugin " << library.plugin().getName() << ' ' << library.plugin().getVersion()
              << " (" << path << ")\n";
  } catch (const Orvane::PluginError& e) {
    std::cout.flush();
    mteval::printError(e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cout << "plugin: " << e.what() << '\n';
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // A first argument "replay", "status" or "serve" names a command (a file of that name reads
  // as ./replay); anything else is evaluation, as it always was.
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "replay") return mteval::replayCommand({argv + 2, argv + argc});
  if (command == "status") return mteval::statusCommand({argv + 2, argv + argc});
  if (command == "serve") return mteval::serveCommand({argv + 2, argv + argc});
  mteval::Options options;
  if (const auto done = mteval::readCommandOptions(
          [&] {
            options = mteval::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
            return options.action == mteval::Options::Action::kHelp;
          },
          mteval::usageText()))
    return *done;
  if (options.action == mteval::Options::Action::kVersion) {
    return printVersion(options);
  }
  if (options.toXml) return printXml(options);
  std::unique_ptr<LogSetting> log;
  try {
    log = std::make_unique<LogSetting>(options.logPath);
  } catch (const std::exception& e) {
    mteval::printError(e.what());
    return kExitUsage;
  }
  const Orvane::XmlPlatform platform;
  std::unique_ptr<Orvane::PluginLibrary> library;
  try {
    library = std::make_unique<Orvane::PluginLibrary>(
        options.pluginPath.value_or(mteval::defaultPluginPath()));
  } catch (const std::exception& e) {
    mteval::printError(e.what());
    return kExitUsage;
  }
  try {
    return evaluateFiles(options, library->plugin());
  } catch (const Orvane::PluginError& e) {
    std::cout.flush();
    mteval::printError(e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cout.flush();
    mteval::printError(e.what());
    return kExitFailed;
  }
}
