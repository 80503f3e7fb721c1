#include "Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <system_error>
#include <utility>

#include "InterruptCleanup.h"
#include "ResultsOutput.h"
#include "TerminalText.h"

namespace mteval {
namespace {

// "12,345": counts of messages grow long on a day of traffic.
std::string grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// "512 B", "12.3 KiB", "4.0 GiB".
std::string bytesText(std::uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  for (; value >= 1024 && unit + 1 < sizeof kUnits / sizeof *kUnits; ++unit) value /= 1024;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

// The width of the terminal at `fd`; 80 when it does not say.
std::size_t columnsOf(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

// The size of the input at `path`; 0 when it has none beforehand (standard input, a pipe).
std::uint64_t sizeOf(const std::string& path) {
  std::error_code error;
  if (path == "-" || !std::filesystem::is_regular_file(path, error)) return 0;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

Progress::Progress(std::ostream& terminal, bool enabled, std::size_t columns, Clock clock)
    : m_Terminal(terminal),
      m_Enabled(enabled),
      m_Columns(columns),
      m_Clock(std::move(clock)),
      m_Start(m_Enabled ? m_Clock() : std::chrono::steady_clock::time_point()),
      m_LastDraw(m_Start) {
  assert(!enabled || columns >= 20);
}

Progress::~Progress() { finish(); }

std::string Progress::line(std::uint64_t messages, double seconds, const std::string& input,
                           std::uint64_t bytes, std::uint64_t size, std::size_t columns) {
  const double rate = seconds > 0 ? static_cast<double>(messages) / seconds : 0;
  std::string text = "mteval: " + grouped(messages) +
                     (messages == 1 ? " message, " : " messages, ") +
                     grouped(static_cast<std::uint64_t>(rate + 0.5)) + "/s";
  if (input.empty()) return text.substr(0, columns - 1);
  std::string done = bytesText(bytes);
  if (size > 0) {
    done += " of " + bytesText(size) + " (" +
            std::to_string(bytes >= size ? 100 : bytes * 100 / size) + "%)";
  }
  // The input's name gives way first: its end is what tells inputs apart.
  const std::string prefix = text + ", ";
  const std::string suffix = " " + done;
  const std::size_t room = columns - 1;
  if (prefix.size() + suffix.size() + 4 > room) return (text + ", " + done).substr(0, room);
  std::string name = input;
  const std::size_t nameRoom = room - prefix.size() - suffix.size();
  if (name.size() > nameRoom) name = "..." + name.substr(name.size() - (nameRoom - 3));
  return prefix + name + suffix;
}

void Progress::beginInput(const std::string& name, std::uint64_t size) {
  if (!m_Enabled) return;
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Input = name;
  m_Bytes = 0;
  m_Size = size;
  redrawIfDue();
}

void Progress::inputRead(std::uint64_t bytes) {
  if (!m_Enabled) return;
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Bytes = bytes;
  redrawIfDue();
}

void Progress::messageDone() {
  if (!m_Enabled) return;
  std::lock_guard<std::mutex> lock(m_Mutex);
  ++m_Messages;
  redrawIfDue();
}

void Progress::clear() {
  if (!m_Enabled) return;
  std::lock_guard<std::mutex> lock(m_Mutex);
  erase();
}

void Progress::finish() {
  if (!m_Enabled) return;
  std::lock_guard<std::mutex> lock(m_Mutex);
  erase();
  m_Enabled = false;
}

void Progress::redrawIfDue() {
  const auto now = m_Clock();
  if (now - m_LastDraw < kRedrawInterval) return;
  m_LastDraw = now;
  const double seconds = std::chrono::duration<double>(now - m_Start).count();
  const std::string text = line(m_Messages, seconds, m_Input, m_Bytes, m_Size, m_Columns);
  // Blanks over what a longer line left.
  const std::size_t blanks = m_Shown > text.size() ? m_Shown - text.size() : 0;
  m_Terminal << ('\r' + text + std::string(blanks, ' '));
  m_Terminal.flush();
  m_Shown = text.size() + blanks;
  progressLineShown(m_Shown);
}

void Progress::erase() {
  if (m_Shown == 0) return;
  m_Terminal << ('\r' + std::string(m_Shown, ' ') + '\r');
  m_Terminal.flush();
  m_Shown = 0;
  progressLineShown(0);
}

RunProgress::RunProgress(const std::vector<std::string>& paths, bool wanted)
    : m_Paths(paths),
      // Where the results go: descriptor 1 points at standard error once a plugin is loaded.
      m_OutputIsTerminal(isatty(resultsOutput().descriptor()) == 1),
      m_Shown(wanted && isatty(STDERR_FILENO) == 1),
      m_Progress(std::cerr, m_Shown, wanted ? columnsOf(STDERR_FILENO) : 80),
      m_Input(std::numeric_limits<std::size_t>::max()) {}

void RunProgress::beforeOutput(bool toStandardError) {
  if (toStandardError || m_OutputIsTerminal) m_Progress.clear();
}

void RunProgress::delivered(std::size_t input, std::uint64_t inputBytesDone) {
  // What was written must reach the terminal before the line is drawn after it.
  if (m_OutputIsTerminal) resultsOutput().drain();
  // A line never shown needs no input's size: not a stat of every input.
  if (!m_Shown) return;
  if (input != m_Input) {
    m_Input = input;
    m_Progress.beginInput(terminalText(m_Paths[input]), sizeOf(m_Paths[input]));
  }
  m_Progress.inputRead(inputBytesDone);
  m_Progress.messageDone();
}

}  // namespace mteval
