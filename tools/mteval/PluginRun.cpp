#include "PluginRun.h"

#include <cassert>
#include <exception>

#include "CrashReport.h"
#include "ExitStatus.h"
#include "PluginPath.h"
#include "ProcessExit.h"
#include "ResultsOutput.h"
#include "StandardError.h"

namespace mteval {
namespace {

// The plugin of the runWhilePluginLoads in progress, for leaveWithPlugin to unload.
PluginLoad* runningPlugin = nullptr;

}  // namespace

std::unique_ptr<Orvane::PluginLibrary> openPlugin(const std::optional<std::string>& path) {
  keepResultsFromPlugins();
  const std::string library = path.value_or(defaultPluginPath());
  reportCrashesWith(library);
  return std::make_unique<Orvane::PluginLibrary>(library);
}

void PluginLoad::load() {
  assert(!m_Platform);
  m_Platform.emplace();
  try {
    m_Library = openPlugin(m_Path);
  } catch (const Orvane::PluginError&) {
    throw;
  } catch (const std::exception& e) {
    throw PluginUnavailable(e.what());
  }
}

int runWhilePluginLoads(const std::optional<std::string>& path,
                        const std::function<int(PluginLoad& plugin)>& command) {
  PluginLoad plugin(path);
  runningPlugin = &plugin;
  struct Finished {
    ~Finished() { runningPlugin = nullptr; }
  } finished;
  try {
    return command(plugin);
  } catch (const PluginUnavailable& e) {
    printError(e.what());
    return kExitUsage;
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

int runWithPlugin(const std::optional<std::string>& path,
                  const std::function<int(Plugin& plugin)>& command) {
  return runWhilePluginLoads(path, [&](PluginLoad& plugin) {
    plugin.load();
    return command(plugin.plugin());
  });
}

void leaveWithPlugin(int status) {
  if (!quickExitAllowed()) return;
  assert(runningPlugin != nullptr && runningPlugin->m_Library);
  runningPlugin->m_Library.reset();
  exitNow(status);
}

}  // namespace mteval
