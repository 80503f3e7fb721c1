#include "PluginPath.h"

#include <stdexcept>

#include "InstalledPath.h"

namespace mteval {

std::string defaultPluginPath() {
  const InstalledPath plugin = installedPath("libDavarOriZozovuz.so.0", MTEVAL_BIN_TO_LIB);
  if (!plugin.unlocated.empty()) {
    throw std::runtime_error("the plugin lies beside mteval, whose own place is unknown (" +
                             plugin.unlocated + "): name it with --plugin");
  }
  return plugin.chosen();
}

}  // namespace mteval
