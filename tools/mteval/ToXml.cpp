#include "ToXml.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "ExitStatus.h"
#include "ForEachMessage.h"
#include "InterruptCleanup.h"
#include "MessageReader.h"
#include "Progress.h"
#include "ResultsOutput.h"
#include "StandardError.h"
#include "XmlFiles.h"

namespace mteval {
namespace {

// A message's document as --to-xml prints it, or the reason it has none.
struct XmlOutput {
  std::string xml;
  std::string error;  // not empty: there is no document
};

}  // namespace

int printMessagesAsXml(const Options& options) {
  std::optional<XmlFiles> files;
  if (options.outDir) {
    try {
      files.emplace(*options.outDir);
    } catch (const std::exception& e) {
      printError(e.what());
      return kExitUsage;
    }
  }
  const InterruptCleanup cleanup;
  bool failed = false;
  RunProgress progress(options.files, wantsProgress(options));
  forEachMessage<XmlOutput>(
      options.files, options.jobs,
      []() -> std::function<XmlOutput(const InputMessage&)> {
        return [](const InputMessage& message) {
          try {
            return XmlOutput{documentText(message), std::string()};
          } catch (...) {
            return XmlOutput{std::string(), failureText(message.name, std::current_exception())};
          }
        };
      },
      [&](const MessageOrigin& origin, XmlOutput& output) {
        if (output.error.empty() && files) {
          try {
            files->write(options.files[origin.input], origin.name, output.xml);
          } catch (const std::exception& e) {
            output.error = e.what();
          }
        }
        progress.beforeOutput(!output.error.empty());
        if (output.error.empty()) {
          if (!files) resultsOutput().stream() << output.xml;
        } else {
          failed = true;
          resultsOutput().drain();  // the documents before it first, on a shared terminal
          printError(output.error);
        }
        progress.delivered(origin.input, origin.inputBytesDone);
      },
      [] { resultsOutput().flush(); });
  progress.finish();
  resultsOutput().flush();
  return failed ? kExitFailed : kExitOk;
}

}  // namespace mteval
