/*
 * Builds the shared host, sending log output to its discarding stream.
 */
#include "FuzzHost.h"

#include "Trace.h"

namespace fuzzing {

FuzzHost::FuzzHost() : library(ORVANE_PLUGIN_PATH) { Orvane::FileOutputter::setStream(log); }

FuzzHost& fuzzHost() {
  static FuzzHost* host = new FuzzHost;
  return *host;
}

}  // namespace fuzzing
