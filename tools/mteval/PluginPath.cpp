#include "PluginPath.h"

#include "InstalledPath.h"

namespace mteval {

std::string defaultPluginPath() {
  return installedPath("libDavarOriZozovuz.so.0", MTEVAL_BIN_TO_LIB).chosen();
}

}  // namespace mteval
