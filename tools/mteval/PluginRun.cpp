#include "PluginRun.h"

#include <cassert>
#include <exception>

#include "CrashReport.h"
#include "ExitStatus.h"
#include "PluginPath.h"
#include "ProcessExit.h"
#include "ResultsOutput.h"
#include "StandardError.h"
#include "runtime/XmlPlatform.h"

namespace mteval {
namespace {

// The plugin of the runWithPlugin in progress, for leaveWithPlugin to unload.
std::unique_ptr<Orvane::PluginLibrary>* runningLibrary = nullptr;

}  // namespace

std::unique_ptr<Orvane::PluginLibrary> openPlugin(const std::optional<std::string>& path) {
  keepResultsFromPlugins();
  const std::string library = path.value_or(defaultPluginPath());
  reportCrashesWith(library);
  return std::make_unique<Orvane::PluginLibrary>(library);
}

int runWithPlugin(const std::optional<std::string>& path,
                  const std::function<int(Plugin& plugin)>& command) {
  // The platform outlives the library, whose code may hold Xerces objects until it is unloaded.
  const Orvane::XmlPlatform platform;
  std::unique_ptr<Orvane::PluginLibrary> library;
  try {
    library = openPlugin(path);
  } catch (const std::exception& e) {
    printError(e.what());
    return kExitUsage;
  }
  runningLibrary = &library;
  struct Finished {
    ~Finished() { runningLibrary = nullptr; }
  } finished;
  try {
    return command(library->plugin());
  } catch (const Orvane::PluginError& e) {
    resultsOutput().drain();
    printError(e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    resultsOutput().drain();
    printError(e.what());
    return kExitFailed;
  }
}

void leaveWithPlugin(int status) {
  if (!quickExitAllowed()) return;
  assert(runningLibrary != nullptr);
  runningLibrary->reset();
  exitNow(status);
}

}  // namespace mteval
