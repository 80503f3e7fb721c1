#ifndef ORVANE_TOOLS_MTEVAL_LINELOG_H_
#define ORVANE_TOOLS_MTEVAL_LINELOG_H_

#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

namespace mteval {

// A log stream that several threads may write at once: what each thread writes collects in a
// buffer of its own and reaches the target whole, under a lock, when that thread flushes. The
// host's log lines end with a flush, so lines of concurrent evaluators never interleave.
// REQUIRES: `target` outlives this object.
class LineLog : private std::streambuf {
 public:
  // A log that alone writes `target`.
  explicit LineLog(std::ostream& target);
  // A log whose `target` others write too: it writes under `targetLock`, which they must hold
  // for each line they write. REQUIRES: `targetLock` outlives this object.
  LineLog(std::ostream& target, std::mutex& targetLock);
  ~LineLog() override;
  LineLog(const LineLog&) = delete;
  LineLog& operator=(const LineLog&) = delete;

  std::ostream& stream() { return m_Stream; }

  // Writes what every thread wrote and has not flushed yet, then flushes the target.
  void flushAll();

 private:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

  std::ostream& m_Target;
  std::ostream m_Stream;
  std::mutex m_OwnLock;
  std::mutex& m_Mutex;  // m_OwnLock, or the target's lock that others share
  std::map<std::thread::id, std::string> m_Pending;  // guarded by m_Mutex
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_LINELOG_H_
