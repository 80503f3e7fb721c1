#ifndef ORVANE_TOOLS_MTEVAL_STOPSIGNALS_H_
#define ORVANE_TOOLS_MTEVAL_STOPSIGNALS_H_

#include <signal.h>

#include <chrono>

namespace mteval {

// Holds SIGINT and SIGTERM back from the whole process while it lives, so that a command that
// runs until stopped (replay --follow, serve) ends at a point of its choosing, with everything
// it read committed. The threads started while it lives inherit the blocking.
// REQUIRES: made on the main thread before any other thread starts; one at a time.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to `timeout` for SIGINT or SIGTERM; returns true iff one arrived, now or before.
  bool wait(std::chrono::milliseconds timeout);
  // Returns true iff SIGINT or SIGTERM arrived, without waiting.
  bool arrived() { return wait(std::chrono::milliseconds(0)); }

 private:
  sigset_t m_Stops;
  sigset_t m_Before;
  bool m_Arrived = false;
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_STOPSIGNALS_H_
