// mteval_evaluate: mteval's evaluation of SWIFT MT messages in XML with the evaluator plugin, as
// the routing engine does, and its other options but the store's commands. mteval runs it in its
// own place (HelperProgram.h).
#include <string>

#include "EvaluateCommand.h"
#include "ExitStatus.h"
#include "HelperProgram.h"
#include "ProcessExit.h"
#include "ProgramMain.h"
#include "StandardError.h"

int main(int argc, char** argv) {
  if (argc > 1 && mteval::isStoreCommand(argv[1])) {
    mteval::printError(std::string("mteval_evaluate runs mteval's evaluation, not \"") + argv[1] +
                       "\": run mteval itself");
    return mteval::kExitUsage;
  }
  const int status = mteval::programMain(argc, argv, mteval::evaluateCommand);
  // The output is flushed and checked, the plugin unloaded: what an ordinary exit does besides
  // gives back only memory (ProcessExit.h).
  if (mteval::quickExitAllowed()) mteval::exitNow(status);
  return status;
}
