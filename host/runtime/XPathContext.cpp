#include "XPathContext.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace Orvane {
namespace {

// Contexts must die before Xalan terminates, which happens before thread-local destructors of
// the main thread run; so the registry owns them and threads only hold a pointer.
struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<XPathContext>> contexts;
  unsigned long generation = 0;
};

Registry& registry() {
  static Registry* instance = new Registry;  // never destroyed: used by thread exits at any time
  return *instance;
}

struct ThreadSlot {
  XPathContext* context = nullptr;
  unsigned long generation = 0;

  ~ThreadSlot() {
    if (context == nullptr) return;
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (generation != reg.generation) return;
    auto& all = reg.contexts;
    all.erase(std::remove_if(
                  all.begin(), all.end(),
                  [this](const std::unique_ptr<XPathContext>& c) { return c.get() == context; }),
              all.end());
  }
};

thread_local ThreadSlot slot;

}  // namespace

XPathContext& XPathContext::forThisThread() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (slot.context == nullptr || slot.generation != reg.generation) {
    reg.contexts.push_back(std::make_unique<XPathContext>());
    slot.context = reg.contexts.back().get();
    slot.generation = reg.generation;
  }
  return *slot.context;
}

void XPathContext::releaseAll() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.contexts.clear();
  ++reg.generation;
}

}  // namespace Orvane
