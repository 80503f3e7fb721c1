#include <string>

#include "DavarOriZozovuz.h"
#include "HostExport.h"
#include "RoutingMessageEvaluator.h"

namespace {

const char* const kSwiftMtNamespace = "urn:xmlns:SWIFTMTs";

}  // namespace

// Claims SWIFT MT messages in XML and creates a DavarOriZozovuz for each.
class ZadedArePlugin : public Plugin {
 public:
  ZadedArePlugin(const std::string& name, const std::string& version) : Plugin(name, version) {}

  bool hasNamespace(const std::string& aNamespace) override {
    return aNamespace == kSwiftMtNamespace;
  }

  RoutingMessageEvaluator* newInstance(const DOMDocument* document) override {
    return new DavarOriZozovuz(document);
  }
};

ORVANE_PLUGIN_EXPORT Plugin* getPluginInfo() { return new ZadedArePlugin("ZadedAre", "0.1"); }
