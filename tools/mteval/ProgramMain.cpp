#include "ProgramMain.h"

#include "ExitStatus.h"
#include "OutputSink.h"
#include "ResultsOutput.h"
#include "StandardError.h"

namespace mteval {

int programMain(int argc, char** argv,
                const std::function<int(const std::vector<std::string>&)>& command) {
  holdStandardDescriptors();
  int status = kExitOk;
  try {
    status = command({argv + 1, argv + argc});
    resultsOutput().flush();
  } catch (const SinkError& e) {
    printError(e.what());
    if (status == kExitOk) status = kExitFailed;
  }
  return status;
}

}  // namespace mteval
