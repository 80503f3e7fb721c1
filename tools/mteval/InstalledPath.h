#ifndef ORVANE_TOOLS_MTEVAL_INSTALLEDPATH_H_
#define ORVANE_TOOLS_MTEVAL_INSTALLEDPATH_H_

#include <string>

namespace mteval {

// The two places where a file of mteval's own lies, relative to the running program (as
// /proc/self/exe names it, never as the environment or the command line would): beside it, as
// the build tree has it, and in a directory of the installation the program belongs to.
struct InstalledPath {
  std::string beside;
  std::string installed;
  // Not empty when /proc/self/exe could not be read: then both are relative to the current
  // directory, which the program's caller chose, and neither is to be used.
  std::string unlocated;
  // The one to use: `beside`, unless it does not exist and `installed` does. When neither
  // exists, `beside`, so that an error names it.
  const std::string& chosen() const;
};

// REQUIRES: `installedDirectory` relative, from the program's directory ("../lib").
InstalledPath installedPath(const std::string& fileName, const std::string& installedDirectory);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_INSTALLEDPATH_H_
