#ifndef ORVANE_TOOLS_MTEVAL_RESULTSOUTPUT_H_
#define ORVANE_TOOLS_MTEVAL_RESULTSOUTPUT_H_

#include "OutputSink.h"

namespace mteval {

// Where every mteval command writes its results: standard output, named so in errors. A
// command flushes it once per batch of results, so that a run ended by a crash or a signal
// loses at most the batch in flight; main flushes it last.
OutputSink& resultsOutput();

// Keeps the results on a private copy of standard output and points descriptor 1 at standard
// error, so that nothing a plugin prints can pass for a result. Called before a plugin is
// loaded; calling it again does nothing.
void keepResultsFromPlugins();

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_RESULTSOUTPUT_H_
