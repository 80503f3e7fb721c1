// mteval_evaluate: mteval's evaluation of SWIFT MT messages in XML with the evaluator plugin, as
// the routing engine does, and its other options but the store's commands. mteval runs it in its
// own place (HelperProgram.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "EvaluateCommand.h"
#include "ExitStatus.h"
#include "HelperProgram.h"
#include "ProgramMain.h"
#include "StandardError.h"

int main(int argc, char** argv) {
  if (argc > 1 && mteval::isStoreCommand(argv[1])) {
    mteval::printError(std::string("mteval_evaluate runs mteval's evaluation, not \"") + argv[1] +
                       "\": run mteval itself");
    return mteval::kExitUsage;
  }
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
