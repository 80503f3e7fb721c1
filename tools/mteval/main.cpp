// mteval: evaluates SWIFT MT messages in XML with the evaluator plugin, as the routing engine
// does, and prints the plugin's answers; its commands replay and status keep the feedback store,
// serve shows it live.
#include <string>
#include <vector>

#include "EvaluateCommand.h"
#include "ExitStatus.h"
#include "Replay.h"
#include "ResultsOutput.h"
#include "Serve.h"
#include "StandardError.h"
#include "Status.h"

namespace {

int runCommand(const std::vector<std::string>& arguments) {
  // A first argument "replay", "status" or "serve" names a command (a file of that name reads
  // as ./replay); anything else is evaluation, as it always was.
  const std::string command = arguments.empty() ? "" : arguments.front();
  const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1),
                                      arguments.end());
  if (command == "replay") return mteval::replayCommand(rest);
  if (command == "status") return mteval::statusCommand(rest);
  if (command == "serve") return mteval::serveCommand(rest);
  return mteval::evaluateCommand(arguments);
}

}  // namespace

int main(int argc, char** argv) {
  // Output that could not be written makes the run fail, whatever the command made of it.
  mteval::holdStandardDescriptors();
  int status = mteval::kExitOk;
  try {
    status = runCommand({argv + 1, argv + argc});
    mteval::resultsOutput().flush();
  } catch (const mteval::SinkError& e) {
    mteval::printError(e.what());
    if (status == mteval::kExitOk) status = mteval::kExitFailed;
  }
  return status;
}
