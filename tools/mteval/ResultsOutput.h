#ifndef ORVANE_TOOLS_MTEVAL_RESULTSOUTPUT_H_
#define ORVANE_TOOLS_MTEVAL_RESULTSOUTPUT_H_

#include "OutputSink.h"

namespace mteval {

// Where every mteval command writes its results: standard output, named so in errors. A
// command flushes it once per batch of results, so that a run ended by a crash or a signal
// loses at most the batch in flight; main flushes it last.
OutputSink& resultsOutput();

// Opens /dev/null, read-only, on each of descriptors 0, 1 and 2 that is closed, so that no file
// opened later takes its place (results written into a log file opened as descriptor 1): a
// write to standard output then fails, "Bad file descriptor", and says so. Called first.
void holdStandardDescriptors();

// Keeps the results on a private copy of standard output and points descriptor 1 at standard
// error, so that nothing a plugin prints can pass for a result. Called before a plugin is
// loaded; calling it again does nothing.
void keepResultsFromPlugins();

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_RESULTSOUTPUT_H_
