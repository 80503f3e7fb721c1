#include "ProcessExit.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ExitStatus.h"
#include "StandardError.h"

namespace mteval {

bool quickExitAllowed() {
#ifdef MTEVAL_ORDINARY_EXIT
  return false;
#else
  return true;
#endif
}

void exitNow(int status) {
  assert(quickExitAllowed());
  if (std::fflush(nullptr) != 0) {
    printError(std::string("cannot write the output: ") + std::strerror(errno));
    if (status == kExitOk) status = kExitFailed;
  }
  _exit(status);
}

}  // namespace mteval
