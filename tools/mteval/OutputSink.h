#ifndef ORVANE_TOOLS_MTEVAL_OUTPUTSINK_H_
#define ORVANE_TOOLS_MTEVAL_OUTPUTSINK_H_

#include <atomic>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace mteval {

// A sink that failed: what() is "NAME: reason", e.g. "standard output: No space left on device".
class SinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A place mteval writes to (standard output, the log file), through a buffer of its own and
// write(2), every write checked. The first failure is kept: later output is dropped, and the
// failure is reported once, by the first flush() or throwIfFailed() after it. A reader that
// closes a pipe early still ends the process by SIGPIPE, as for any writer.
// Not safe for concurrent writers: whoever shares one holds a lock around each write.
class OutputSink : private std::streambuf {
 public:
  // Writes to the open descriptor `fd`, which `name` names in errors; closes it on destruction
  // iff `owned`.
  OutputSink(int fd, std::string name, bool owned);
  // Writes out what is buffered; a failure then is not reported.
  ~OutputSink() override;
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  std::ostream& stream() { return m_Stream; }
  const std::string& name() const { return m_Name; }
  int descriptor() const { return m_Fd; }

  // Writes out what is buffered. Returns false iff the sink has failed, now or before, leaving
  // the failure to be reported.
  bool drain() noexcept;
  // Writes out what is buffered. Throws SinkError when the sink has failed and that failure was
  // not reported yet.
  void flush();
  // Throws SinkError when the sink has failed and that failure was not reported yet; writes
  // nothing, so any thread may call it while another writes.
  void throwIfFailed();

  // Hands what follows to the open descriptor `fd` instead, after writing out what is buffered
  // to the one before (whose failure stays to be reported).
  void useDescriptor(int fd);

 private:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

  // Writes `count` bytes at `text` whole. Returns false, keeping the first failure, when the
  // sink fails or failed before.
  bool writeAll(const char* text, std::size_t count) noexcept;

  int m_Fd;
  std::string m_Name;
  bool m_Owned;
  std::vector<char> m_Buffer;
  std::ostream m_Stream;
  std::atomic<int> m_Errno{0};  // of the first failure; 0 while none
  std::atomic<bool> m_Reported{false};
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_OUTPUTSINK_H_
