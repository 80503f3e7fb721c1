#ifndef ORVANE_TOOLS_MTEVAL_PRINTVERSION_H_
#define ORVANE_TOOLS_MTEVAL_PRINTVERSION_H_

#include <optional>
#include <string>

namespace mteval {

// Prints mteval's version, then the name and version of the plugin at `pluginPath` (unset: the
// one beside mteval) with its path, for --version. Returns kExitOk; kExitUsage when the plugin
// cannot be loaded or breaks the host contract, which is then reported on standard error.
int printVersion(const std::optional<std::string>& pluginPath);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_PRINTVERSION_H_
