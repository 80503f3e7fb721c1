#ifndef ORVANE_TOOLS_MTEVAL_REPLAY_H_
#define ORVANE_TOOLS_MTEVAL_REPLAY_H_

#include <string>
#include <vector>

namespace mteval {

// Runs "mteval replay" with `arguments` (those after "replay"): evaluates each journal event's
// message with the plugin, applies it to the store and reports every event, in journal order.
// Returns the exit status: 0 every event applied, 1 some event or journal failed or standard
// output failed, 2 bad options, no plugin or no store, 3 the store failed part-way, 4 the
// PostgreSQL schema lock was held past the wait.
int replayCommand(const std::vector<std::string>& arguments);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_REPLAY_H_
