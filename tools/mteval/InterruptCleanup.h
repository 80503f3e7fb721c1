#ifndef ORVANE_TOOLS_MTEVAL_INTERRUPTCLEANUP_H_
#define ORVANE_TOOLS_MTEVAL_INTERRUPTCLEANUP_H_

#include <cstddef>
#include <string>

namespace mteval {

// While it lives, SIGINT and SIGTERM still end the process, by the signal itself (status 130
// or 143 in a shell), but first remove the file being written (RemovedOnInterrupt) and erase
// the progress line, so that an interrupted run leaves no half-written file and no stray line.
// The handler only calls unlink(2) and write(2): safe in a signal.
// REQUIRES: made on the main thread; one at a time.
class InterruptCleanup {
 public:
  InterruptCleanup();
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;
};

// While it lives, an interrupt removes the file at `path` (a ".part" being written).
// REQUIRES: `path` outlives the object; one at a time.
class RemovedOnInterrupt {
 public:
  explicit RemovedOnInterrupt(const std::string& path);
  ~RemovedOnInterrupt();
  RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
  RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;
};

// The progress line now holds `characters` characters on standard error, which an interrupt
// blanks out.
void progressLineShown(std::size_t characters);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_INTERRUPTCLEANUP_H_
