#ifndef ORVANE_TOOLS_MTEVAL_PLUGINRUN_H_
#define ORVANE_TOOLS_MTEVAL_PLUGINRUN_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "RoutingMessageEvaluator.h"
#include "runtime/PluginLibrary.h"

namespace mteval {

// Loads the plugin at `path`, or when it is unset the one beside mteval (defaultPluginPath),
// after keepResultsFromPlugins and with crashes reported (reportCrashesWith).
// Throws std::runtime_error naming the path when the library cannot be loaded, and
// Orvane::PluginError when its getPluginInfo breaks the host contract.
std::unique_ptr<Orvane::PluginLibrary> openPlugin(const std::optional<std::string>& path);

// The one way a command evaluates with a plugin: initialises the XML platform, loads the plugin
// as openPlugin does and returns what `command` returns when run with it. A plugin that cannot
// be loaded, or that breaks the host contract while the command runs (Orvane::PluginError from
// `command`), is reported on standard error and gives kExitUsage, whichever command it was; any
// other std::exception from `command` stopped the run part-way: reported, it gives kExitFailed.
int runWithPlugin(const std::optional<std::string>& path,
                  const std::function<int(Plugin& plugin)>& command);

// Ends the process with `status` from inside the command of runWithPlugin, once the command is
// done: unloads the plugin, whose own destructors may still write, and leaves with exitNow,
// without terminating the XML platform or anything else that gives back only memory. Where
// quickExitAllowed() is false it does nothing, and the command returns as usual.
// REQUIRES: called by the command of runWithPlugin on the thread that runs it, no evaluation in
// progress on any thread; every output of mteval's own flushed and checked.
void leaveWithPlugin(int status);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_PLUGINRUN_H_
