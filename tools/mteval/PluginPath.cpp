#include "PluginPath.h"

#include <filesystem>
#include <system_error>

namespace mteval {
namespace {

const char* const kPluginFile = "libDavarOriZozovuz.so.0";

}  // namespace

std::string defaultPluginPath() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  const fs::path directory = error ? fs::path(".") : executable.parent_path();
  const fs::path beside = directory / kPluginFile;
  // The installation's library directory, relative to its program directory.
  const fs::path installed = directory / MTEVAL_BIN_TO_LIB / kPluginFile;
  if (!fs::exists(beside, error) && fs::exists(installed, error)) {
    return installed.lexically_normal().string();
  }
  return beside.string();
}

}  // namespace mteval
