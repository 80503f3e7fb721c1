// mteval: evaluates SWIFT MT messages in XML with the evaluator plugin, as the routing engine
// does, and prints the plugin's answers; its commands replay and status keep the feedback store,
// serve shows it live. This program only chooses which of the two programs that do it runs in
// its place, and loads nothing but the C library meanwhile (HelperProgram.h).
#include "HelperProgram.h"

int main(int argc, char** argv) {
  // A first argument "replay", "status" or "serve" names a command (a file of that name reads
  // as ./replay); anything else is evaluation, as it always was.
  if (argc > 1 && mteval::isStoreCommand(argv[1])) {
    return mteval::runInPlace(mteval::kStoreProgram, argv[1], argv);
  }
  return mteval::runInPlace(mteval::kEvaluateProgram, nullptr, argv);
}
