#include "PluginLog.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "StandardError.h"
#include "Trace.h"

namespace mteval {

PluginLog::PluginLog(const std::optional<std::string>& path) {
  if (!path) {
    Orvane::FileOutputter::terminate();
    return;
  }
  std::ostream* target = &std::cerr;
  if (*path != "-") {
    m_File = std::make_unique<std::ofstream>(*path, std::ios::trunc);
    if (!*m_File) {
      throw std::runtime_error("cannot open log file " + *path + ": " + std::strerror(errno));
    }
    target = m_File.get();
  }
  m_Log = m_File ? std::make_unique<LineLog>(*target)
                 : std::make_unique<LineLog>(*target, standardErrorLock());
  Orvane::FileOutputter::setStream(m_Log->stream());
  Orvane::FileOutputter::revive();
}

PluginLog::~PluginLog() {
  Orvane::FileOutputter::terminate();
  Orvane::FileOutputter::setStream(std::cerr);
}

}  // namespace mteval
