#ifndef ORVANE_TOOLS_MTEVAL_PROGRESS_H_
#define ORVANE_TOOLS_MTEVAL_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace mteval {

// How far a run over many messages is, shown on a terminal as one line (messages done, their
// rate, bytes of the current input done), rewritten in place at most once per kRedrawInterval
// and erased by finish(). It writes only "\r", text and blanks, so that any terminal shows it.
// A disabled Progress writes nothing at all. Every operation may be called from any thread.
class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kRedrawInterval{250};

  // Draws on `terminal`, whose lines hold `columns` characters; the line never fills them, so
  // that it never wraps.
  // REQUIRES: columns >= 20 when enabled.
  Progress(std::ostream& terminal, bool enabled, std::size_t columns,
           Clock clock = std::chrono::steady_clock::now);
  // Erases the line, as finish() does.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Starts an input named `name` of `size` bytes (0 when not known beforehand, as for a pipe).
  void beginInput(const std::string& name, std::uint64_t size);
  // `bytes` of the current input have been read.
  void inputRead(std::uint64_t bytes);
  // One more message has been reported.
  void messageDone();
  // Erases the line until the next redraw, so that the caller may write to the terminal.
  void clear();
  // Erases the line for good; later calls draw nothing.
  void finish();

  // Returns the line for these counts, at most `columns - 1` characters. Exposed for tests.
  static std::string line(std::uint64_t messages, double seconds, const std::string& input,
                          std::uint64_t bytes, std::uint64_t size, std::size_t columns);

 private:
  void redrawIfDue();
  void erase();

  std::ostream& m_Terminal;
  bool m_Enabled;
  std::size_t m_Columns;
  Clock m_Clock;
  std::mutex m_Mutex;
  std::chrono::steady_clock::time_point m_Start;
  std::chrono::steady_clock::time_point m_LastDraw;
  std::size_t m_Shown = 0;  // characters of the line on the terminal now
  std::uint64_t m_Messages = 0;
  std::string m_Input;
  std::uint64_t m_Bytes = 0;
  std::uint64_t m_Size = 0;
};

// The progress of one run of mteval over the inputs `paths`, on standard error when it is a
// terminal and `wanted`. Output that a caller writes between beforeOutput() and delivered()
// never meets the line, also when standard output is the same terminal.
class RunProgress {
 public:
  // REQUIRES: `paths` outlives the object.
  RunProgress(const std::vector<std::string>& paths, bool wanted);

  // Call before writing a message's output: to standard error (an error) or to standard output.
  void beforeOutput(bool toStandardError);
  // Call after it, with the index of the message's input and how much of the input is done.
  void delivered(std::size_t input, std::uint64_t inputBytesDone);
  // Erases the line for good.
  void finish() { m_Progress.finish(); }

 private:
  const std::vector<std::string>& m_Paths;
  bool m_OutputIsTerminal;
  bool m_Shown;  // the line is drawn at all
  Progress m_Progress;
  std::size_t m_Input;
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_PROGRESS_H_
