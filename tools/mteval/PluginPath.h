#ifndef ORVANE_TOOLS_MTEVAL_PLUGINPATH_H_
#define ORVANE_TOOLS_MTEVAL_PLUGINPATH_H_

#include <string>

namespace mteval {

// Returns where the plugin lies relative to the running mteval: the libDavarOriZozovuz.so.0
// beside it (as the build tree has it), else the one in the library directory of the
// installation it belongs to. When neither exists, the first, so that the loader's error
// names it. Throws std::runtime_error when mteval's own place cannot be read: never a plugin of
// the current directory.
std::string defaultPluginPath();

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_PLUGINPATH_H_
