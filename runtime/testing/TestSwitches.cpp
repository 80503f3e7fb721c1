#include "runtime/TestSwitches.h"

#include <atomic>
#include <mutex>

#include "TestHooks.h"

namespace Orvane {
namespace {

// On unless a test turns it off: the view built on demand costs a fraction of the evaluator's
// whole one.
std::atomic<bool> suppliesView{true};

std::mutex hookMutex;
SequenceReleaseHook& installedHook() {  // guarded by hookMutex
  static SequenceReleaseHook hook;
  return hook;
}

}  // namespace

bool setBaseSuppliesView(bool supplies) {
  return suppliesView.exchange(supplies, std::memory_order_relaxed);
}

bool baseSuppliesView() { return suppliesView.load(std::memory_order_relaxed); }

SequenceReleaseHook setSequenceReleaseHook(SequenceReleaseHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex);
  std::swap(installedHook(), hook);
  return hook;
}

SequenceReleaseHook sequenceReleaseHook() {
  std::lock_guard<std::mutex> lock(hookMutex);
  return installedHook();
}

namespace detail {

bool baseSuppliesView() { return Orvane::baseSuppliesView(); }

void sequenceReleased(const wsrm::SequenceResponse& response) {
  // A copy, called without the lock: the hook may itself release responses.
  const SequenceReleaseHook hook = sequenceReleaseHook();
  if (hook) hook(response);
}

}  // namespace detail

}  // namespace Orvane
