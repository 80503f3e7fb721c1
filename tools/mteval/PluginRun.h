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

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_PLUGINRUN_H_
