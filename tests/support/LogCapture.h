#ifndef ORVANE_TESTS_SUPPORT_LOGCAPTURE_H_
#define ORVANE_TESTS_SUPPORT_LOGCAPTURE_H_

#include <sstream>
#include <string>
#include <vector>

#include "Trace.h"

namespace testsupport {

// Sends the host's log to a string for the life of the object (live, or terminated when asked),
// then restores standard error and a live sink.
class LogCapture {
 public:
  enum class Sink { kLive, kTerminated };
  explicit LogCapture(Sink sink = Sink::kLive);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return m_Stream.str(); }
  // The log's lines without their newlines.
  std::vector<std::string> lines() const;
  // The message part of each line (what follows " : ").
  std::vector<std::string> messages() const;
  void clear() { m_Stream.str(std::string()); }

 private:
  std::ostringstream m_Stream;
};

}  // namespace testsupport

#endif  // ORVANE_TESTS_SUPPORT_LOGCAPTURE_H_
