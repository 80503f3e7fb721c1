#include "PrintVersion.h"

#include <exception>
#include <memory>
#include <ostream>

#include "ExitStatus.h"
#include "PluginPath.h"
#include "PluginRun.h"
#include "ResultsOutput.h"
#include "StandardError.h"
#include "runtime/PluginLibrary.h"

namespace mteval {

int printVersion(const std::optional<std::string>& pluginPath) {
  std::ostream& out = resultsOutput().stream();
  out << "mteval " << MTEVAL_VERSION << '\n';
  try {
    const std::unique_ptr<Orvane::PluginLibrary> library = openPlugin(pluginPath);
    out << "plugin " << library->plugin().getName() << ' ' << library->plugin().getVersion() << " ("
        << pluginPath.value_or(defaultPluginPath()) << ")\n";
  } catch (const std::exception& e) {
    // A version without its plugin is no answer: the error, on standard error, and exit 2.
    resultsOutput().drain();
    printError(e.what());
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace mteval
