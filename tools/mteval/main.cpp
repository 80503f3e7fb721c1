// mteval: evaluates SWIFT MT messages in XML with the evaluator plugin, as the routing engine
// does, and prints the plugin's answers; its commands replay and status keep the feedback store,
// serve shows it live (run by mteval_store, StoreProgram.h).
#include "EvaluateCommand.h"
#include "ProcessExit.h"
#include "ProgramMain.h"
#include "StoreProgram.h"

int main(int argc, char** argv) {
  // A first argument "replay", "status" or "serve" names a command (a file of that name reads
  // as ./replay); anything else is evaluation, as it always was.
  if (argc > 1 && mteval::isStoreCommand(argv[1])) return mteval::runStoreProgram(argv);
  const int status = mteval::programMain(argc, argv, mteval::evaluateCommand);
  // The output is flushed and checked, the plugin unloaded: what an ordinary exit does besides
  // gives back only memory (ProcessExit.h).
  if (mteval::quickExitAllowed()) mteval::exitNow(status);
  return status;
}
