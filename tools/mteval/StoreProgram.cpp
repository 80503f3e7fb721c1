#include "StoreProgram.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "ExitStatus.h"
#include "InstalledPath.h"
#include "StandardError.h"

namespace mteval {
bool isStoreCommand(const std::string& command) {
  return command == "replay" || command == "status" || command == "serve";
}

int runStoreProgram(char** argv) {
  assert(argv[0] && argv[1] && isStoreCommand(argv[1]));
  const InstalledPath program = installedPath("mteval_store", MTEVAL_BIN_TO_LIBEXEC);
  if (!program.unlocated.empty()) {
    // Never a program found from the current directory.
    printError(std::string("mteval ") + argv[1] + " is run by the program mteval_store beside " +
               "mteval, whose own place is unknown: " + program.unlocated);
    return kExitUsage;
  }
  const std::string& path = program.chosen();
  execv(path.c_str(), argv);
  const int error = errno;
  if (error == ENOENT) {
    printError(std::string("mteval ") + argv[1] + " is run by the program mteval_store, which is " +
               "neither at " + program.beside + " nor at " + program.installed +
               ": the installation is incomplete");
  } else {
    printError(std::string("mteval ") + argv[1] + " is run by " + path +
               ", which cannot be run: " + std::strerror(error));
  }
  return kExitUsage;
}

}  // namespace mteval
