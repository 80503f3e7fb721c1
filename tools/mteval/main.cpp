// mteval: evaluates SWIFT MT messages in XML with the evaluator plugin, as the routing engine
// does, and prints the plugin's answers; its commands replay and status keep the feedback store.
#include <string>
#include <vector>

#include "EvaluateCommand.h"
#include "Replay.h"
#include "Status.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // A first argument "replay" or "status" names a command (a file of that name reads as
  // ./replay); anything else is evaluation, as it always was.
  const std::string command = arguments.empty() ? "" : arguments.front();
  const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1),
                                      arguments.end());
  if (command == "replay") return mteval::replayCommand(rest);
  if (command == "status") return mteval::statusCommand(rest);
  return mteval::evaluateCommand(arguments);
}
