#include "ResultsOutput.h"

#include <fcntl.h>
#include <unistd.h>

namespace mteval {

OutputSink& resultsOutput() {
  static OutputSink results(STDOUT_FILENO, "standard output", false);
  return results;
}

void keepResultsFromPlugins() {
  static bool kept = false;
  if (kept) return;
  kept = true;
  // A closed standard output stays closed to the results: their first write reports it.
  const int results = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (results < 0) return;
  resultsOutput().useDescriptor(results);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace mteval
