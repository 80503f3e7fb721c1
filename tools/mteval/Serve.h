#ifndef ORVANE_TOOLS_MTEVAL_SERVE_H_
#define ORVANE_TOOLS_MTEVAL_SERVE_H_

#include <string>
#include <vector>

namespace mteval {

// Runs "mteval serve" with `arguments` (those after "serve"): serves the live page and the
// store's JSON over HTTP, read-only, until SIGINT or SIGTERM. Returns the exit status: 0
// stopped by a signal, 2 bad options, no store or an address that cannot be listened on.
int serveCommand(const std::vector<std::string>& arguments);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_SERVE_H_
