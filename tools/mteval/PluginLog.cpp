#include "PluginLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "StandardError.h"
#include "Trace.h"

namespace mteval {

PluginLog::PluginLog(const std::optional<std::string>& path) {
  if (!path) {
    Orvane::FileOutputter::terminate();
    return;
  }
  if (*path == "-") {
    m_Sink = std::make_unique<OutputSink>(STDERR_FILENO, "standard error", false);
    m_Log = std::make_unique<LineLog>(m_Sink->stream(), standardErrorLock());
  } else {
    const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      throw std::runtime_error("cannot open log file " + *path + ": " +
                               std::generic_category().message(errno));
    }
    m_Sink = std::make_unique<OutputSink>(fd, "log file " + *path, true);
    m_Log = std::make_unique<LineLog>(m_Sink->stream());
  }
  Orvane::FileOutputter::setStream(m_Log->stream());
  Orvane::FileOutputter::revive();
}

PluginLog::~PluginLog() {
  Orvane::FileOutputter::terminate();
  Orvane::FileOutputter::setStream(std::cerr);
}

void PluginLog::flush() {
  if (!m_Sink) return;
  m_Log->flushAll();
  m_Sink->flush();
}

void PluginLog::throwIfFailed() {
  if (m_Sink) m_Sink->throwIfFailed();
}

}  // namespace mteval
