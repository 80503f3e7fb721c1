// mteval: evaluates SWIFT MT messages in XML with the evaluator plugin, as the routing engine
// does, and prints the plugin's answers; its commands replay and status keep the feedback store,
// serve shows it live (run by mteval_store, StoreProgram.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "EvaluateCommand.h"
#include "ExitStatus.h"
#include "ProgramMain.h"
#include "StandardError.h"
#include "StoreProgram.h"

int main(int argc, char** argv) {
  // A first argument "replay", "status" or "serve" names a command (a file of that name reads
  // as ./replay); anything else is evaluation, as it always was.
  if (argc > 1 && mteval::isStoreCommand(argv[1])) return mteval::runStoreProgram(argv);
  int status = mteval::programMain(argc, argv, mteval::evaluateCommand);
#ifdef MTEVAL_ORDINARY_EXIT
  return status;
#else
  // The output is flushed and checked, the plugin unloaded and Xerces terminated: what an
  // ordinary exit does besides (the static destructors, the libraries' destructors and OpenSSL's
  // cleanup, loaded with Xerces's libcurl) gives back only memory, and costs 1 to 1.5 ms of a
  // run that may be one a message. The sanitizer builds exit as usual, so that LeakSanitizer
  // looks at what is left.
  // Our output is written already; what a library left in stdio's buffers must still arrive.
  if (std::fflush(nullptr) != 0) {
    mteval::printError(std::string("cannot write the output: ") + std::strerror(errno));
    if (status == mteval::kExitOk) status = mteval::kExitFailed;
  }
  _exit(status);
#endif
}
