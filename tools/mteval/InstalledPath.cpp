#include "InstalledPath.h"

#include <cassert>
#include <filesystem>
#include <system_error>

namespace mteval {

const std::string& InstalledPath::chosen() const {
  std::error_code error;
  if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) {
    return installed;
  }
  return beside;
}

InstalledPath installedPath(const std::string& fileName, const std::string& installedDirectory) {
  namespace fs = std::filesystem;
  assert(fs::path(installedDirectory).is_relative());
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  const fs::path directory = error ? fs::path(".") : executable.parent_path();
  return InstalledPath{(directory / fileName).string(),
                       (directory / installedDirectory / fileName).lexically_normal().string(),
                       error ? "/proc/self/exe: " + error.message() : std::string()};
}

}  // namespace mteval
