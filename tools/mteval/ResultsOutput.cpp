#include "ResultsOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mteval {

OutputSink& resultsOutput() {
  static OutputSink results(STDOUT_FILENO, "standard output", false);
  return results;
}

void holdStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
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
