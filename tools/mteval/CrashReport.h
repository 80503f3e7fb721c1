#ifndef ORVANE_TOOLS_MTEVAL_CRASHREPORT_H_
#define ORVANE_TOOLS_MTEVAL_CRASHREPORT_H_

#include <string>

namespace mteval {

// Installs handlers of the signals of a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) that
// write one line to standard error, "mteval: Segmentation fault while evaluating NAME with the
// plugin PATH" ("while loading the plugin PATH" before any message), and then end the process
// by the same signal, so that its status says it. The handlers only write(2): safe in a signal.
// Called before the plugin at `pluginPath` is loaded; a later call names another plugin.
void reportCrashesWith(const std::string& pluginPath);

// While it lives, a crash on the calling thread names the message `name`.
// REQUIRES: `name` outlives the object.
class EvaluatingMessage {
 public:
  explicit EvaluatingMessage(const std::string& name);
  ~EvaluatingMessage();
  EvaluatingMessage(const EvaluatingMessage&) = delete;
  EvaluatingMessage& operator=(const EvaluatingMessage&) = delete;

 private:
  const char* m_Before;
  std::size_t m_BeforeSize;
};

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_CRASHREPORT_H_
