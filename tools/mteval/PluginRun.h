#ifndef ORVANE_TOOLS_MTEVAL_PLUGINRUN_H_
#define ORVANE_TOOLS_MTEVAL_PLUGINRUN_H_

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "RoutingMessageEvaluator.h"
#include "runtime/PluginLibrary.h"
#include "runtime/XmlPlatform.h"

namespace mteval {

// Loads the plugin at `path`, or when it is unset the one beside mteval (defaultPluginPath),
// after keepResultsFromPlugins and with crashes reported (reportCrashesWith).
// Throws std::runtime_error naming the path when the library cannot be loaded, and
// Orvane::PluginError when its getPluginInfo breaks the host contract.
std::unique_ptr<Orvane::PluginLibrary> openPlugin(const std::optional<std::string>& path);

// The XML platform and the plugin of one run, made ready by load() on whichever thread calls it,
// so that a run may read its inputs meanwhile.
class PluginLoad {
 public:
  // Loads nothing yet.
  explicit PluginLoad(std::optional<std::string> path) : m_Path(std::move(path)) {}
  PluginLoad(const PluginLoad&) = delete;
  PluginLoad& operator=(const PluginLoad&) = delete;

  // Initialises the XML platform and loads the plugin as openPlugin does. Throws
  // PluginUnavailable naming the path when the library cannot be loaded, Orvane::PluginError
  // when its getPluginInfo breaks the host contract. REQUIRES: called once.
  void load();
  // REQUIRES: load() returned.
  Plugin& plugin() { return m_Library->plugin(); }

 private:
  friend void leaveWithPlugin(int status);

  std::optional<std::string> m_Path;
  // The platform outlives the library, whose code may hold Xerces objects until it is unloaded.
  std::optional<Orvane::XmlPlatform> m_Platform;
  std::unique_ptr<Orvane::PluginLibrary> m_Library;
};

// A plugin that could not be loaded; what() names it.
class PluginUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one way a command evaluates with a plugin: returns what `command` returns when run with a
// PluginLoad, whose load() the command runs, on any thread, before it evaluates. A plugin that
// cannot be loaded, or that breaks the host contract (Orvane::PluginError from `command`), is
// reported on standard error and gives kExitUsage, whichever command it was; any other
// std::exception from `command` stopped the run part-way: reported, it gives kExitFailed.
int runWhilePluginLoads(const std::optional<std::string>& path,
                        const std::function<int(PluginLoad& plugin)>& command);

// runWhilePluginLoads for a command that needs the plugin from its start: loads it first.
int runWithPlugin(const std::optional<std::string>& path,
                  const std::function<int(Plugin& plugin)>& command);

// Ends the process with `status` from inside the command of runWhilePluginLoads, once it is
// done: unloads the plugin, whose own destructors may still write, and leaves with exitNow,
// without terminating the XML platform or anything else that gives back only memory. Where
// quickExitAllowed() is false it does nothing, and the command returns as usual.
// REQUIRES: called by the command of runWhilePluginLoads on the thread that runs it, the plugin
// loaded, no evaluation in progress on any thread; every output of mteval's own flushed and
// checked.
void leaveWithPlugin(int status);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_PLUGINRUN_H_
