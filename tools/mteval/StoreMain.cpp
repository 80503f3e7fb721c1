// mteval_store: the commands of mteval that keep the feedback store, replay and status, and
// serve, which shows it live. mteval runs it in its own place (HelperProgram.h).
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "ProgramMain.h"
#include "Replay.h"
#include "Serve.h"
#include "StandardError.h"
#include "Status.h"

namespace {

int runCommand(const std::vector<std::string>& arguments) {
  const std::string command = arguments.empty() ? "" : arguments.front();
  const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1),
                                      arguments.end());
  if (command == "replay") return mteval::replayCommand(rest);
  if (command == "status") return mteval::statusCommand(rest);
  if (command == "serve") return mteval::serveCommand(rest);
  mteval::printError("mteval_store runs mteval's commands replay, status and serve, not \"" +
                     command + "\": run mteval itself");
  return mteval::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) { return mteval::programMain(argc, argv, runCommand); }
