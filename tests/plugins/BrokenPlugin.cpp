// A plugin that breaks the host contract in the one way that BROKEN_FAULT names, so that the
// host's handling of it can be tried: getPluginInfo returns null, throws an int or fails with a
// std::runtime_error, or the plugin it returns claims every namespace and its newInstance
// returns null or throws an int; or it prints a forged result on standard output as it loads,
// claiming nothing; or it claims nothing and crashes (SIGSEGV) when asked about its 100th
// document.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "HostExport.h"
#include "RoutingMessageEvaluator.h"

namespace {

enum class Fault {
  kInfoNull,
  kInfoThrows,
  kInfoThrowsStandardError,
  kNewInstanceNull,
  kNewInstanceThrows,
  kPrintsAtLoad,
  kCrashesAtMessage100
};
constexpr Fault kFault = Fault::BROKEN_FAULT;

class BrokenPlugin : public Plugin {
 public:
  BrokenPlugin() : Plugin("Broken", "0") {}
  bool hasNamespace(const std::string&) override {
    if (kFault == Fault::kPrintsAtLoad) return false;
    if (kFault == Fault::kCrashesAtMessage100) {
      static std::atomic<int> asked{0};
      // A wild pointer, not null: the sanitizers report a null one as an error of their own.
      static volatile std::uintptr_t wild = 16;
      if (++asked == 100) *reinterpret_cast<volatile int*>(wild) = 1;
      return false;
    }
    return true;
  }
  RoutingMessageEvaluator* newInstance(const DOMDocument*) override {
    if (kFault == Fault::kNewInstanceThrows) throw 42;
    return nullptr;
  }
};

}  // namespace

ORVANE_PLUGIN_EXPORT Plugin* getPluginInfo() {
  if (kFault == Fault::kInfoNull) return nullptr;
  if (kFault == Fault::kInfoThrows) throw 42;
  if (kFault == Fault::kInfoThrowsStandardError) {
    throw std::runtime_error("its configuration file cannot be read");
  }
  if (kFault == Fault::kPrintsAtLoad) {
    // Both ways a library prints; neither may reach mteval's results.
    std::printf("{\"file\":\"forged\",\"claimed\":true}\n");
    std::fflush(stdout);
    std::cout << "{\"file\":\"forged too\",\"claimed\":true}" << std::endl;
  }
  return new BrokenPlugin;
}
