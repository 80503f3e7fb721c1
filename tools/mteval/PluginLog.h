#ifndef ORVANE_TOOLS_MTEVAL_PLUGINLOG_H_
#define ORVANE_TOOLS_MTEVAL_PLUGINLOG_H_

#include <memory>
#include <optional>
#include <string>

#include "LineLog.h"
#include "OutputSink.h"

namespace mteval {

// Where the plugin's log lines go (--log), for the life of the object: the file at a path,
// standard error for "-", no log at all when unset.
class PluginLog {
 public:
  // Throws std::runtime_error naming the file when it cannot be opened.
  explicit PluginLog(const std::optional<std::string>& path);
  ~PluginLog();
  PluginLog(const PluginLog&) = delete;
  PluginLog& operator=(const PluginLog&) = delete;

  // Throws SinkError naming the log when a line could not be written, the first time it is
  // asked after that. Any thread may call it while the plugin logs.
  void throwIfFailed();
  // Writes out every line the log holds, a line not ended yet included, and throws as
  // throwIfFailed does: for a run that ends without destroying the log.
  void flush();

 private:
  std::unique_ptr<OutputSink> m_Sink;
  std::unique_ptr<LineLog> m_Log;
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_PLUGINLOG_H_
