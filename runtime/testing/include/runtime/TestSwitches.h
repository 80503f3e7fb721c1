#ifndef ORVANE_RUNTIME_TESTSWITCHES_H_
#define ORVANE_RUNTIME_TESTSWITCHES_H_

#include <functional>
#include <utility>

#include "HostExport.h"
#include "RoutingMessageEvaluator.h"
#include "WSRM/SequenceResponse.h"

// Switches and probes for the tests, fuzzers and benchmarks of this repository: they let a test
// play a host that supplies no XPath view, count released responses, and look at an evaluator's
// view. No production host needs them, so they are neither part of the contract nor installed,
// and only the runtime's test build (OrvaneHostTesting) has them: a program that uses them links
// that build instead of OrvaneHost.
namespace Orvane {

// Sets whether the evaluator base builds the XPath view itself, on demand (true, the runtime's
// way), or leaves it to the evaluator, which then builds its own whole view (false). Returns the
// setting before. Evaluators created from now on follow it.
ORVANE_HOST_API bool setBaseSuppliesView(bool supplies);
// Returns true iff the base supplies the view (the runtime's default).
ORVANE_HOST_API bool baseSuppliesView();

// Called by every sequence response's destructor before its children are released; an exception
// it throws leaves that destructor.
using SequenceReleaseHook = std::function<void(const wsrm::SequenceResponse&)>;

// Installs `hook` for every response destroyed from now on (an empty hook: none) and returns the
// one installed before.
ORVANE_HOST_API SequenceReleaseHook setSequenceReleaseHook(SequenceReleaseHook hook);
// Returns the hook installed now; empty when none is.
ORVANE_HOST_API SequenceReleaseHook sequenceReleaseHook();

// Sets whether the base supplies the view for the life of the object, then restores the setting
// before.
class ScopedBaseSuppliesView {
 public:
  explicit ScopedBaseSuppliesView(bool supplies) : m_Previous(setBaseSuppliesView(supplies)) {}
  ~ScopedBaseSuppliesView() { setBaseSuppliesView(m_Previous); }
  ScopedBaseSuppliesView(const ScopedBaseSuppliesView&) = delete;
  ScopedBaseSuppliesView& operator=(const ScopedBaseSuppliesView&) = delete;

 private:
  bool m_Previous;
};

// Installs a release hook for the life of the object, then restores the hook before.
class ScopedSequenceReleaseHook {
 public:
  explicit ScopedSequenceReleaseHook(SequenceReleaseHook hook)
      : m_Previous(setSequenceReleaseHook(std::move(hook))) {}
  ~ScopedSequenceReleaseHook() { setSequenceReleaseHook(std::move(m_Previous)); }
  ScopedSequenceReleaseHook(const ScopedSequenceReleaseHook&) = delete;
  ScopedSequenceReleaseHook& operator=(const ScopedSequenceReleaseHook&) = delete;

 private:
  SequenceReleaseHook m_Previous;
};

// Reads the base state that the contract gives evaluators only, for tests that check how an
// evaluator came by its view.
class EvaluatorProbe : private RoutingMessageEvaluator {
 public:
  EvaluatorProbe() = delete;

  // Returns the view that `evaluator`'s queries run on; null before one was made.
  static const xalanc::XalanDocument* xpathView(const RoutingMessageEvaluator& evaluator) {
    return evaluator.*(&EvaluatorProbe::m_XalanDocument);
  }
  // Returns the evaluator's correlation record as it stands, without calling the evaluator.
  static const RoutingAggregationCode& aggregationCode(const RoutingMessageEvaluator& evaluator) {
    return evaluator.*(&EvaluatorProbe::m_AggregationCode);
  }
  // Returns true iff the evaluator built a wrapper of its own (which the base releases).
  static bool hasDocumentWrapper(const RoutingMessageEvaluator& evaluator) {
    return evaluator.*(&EvaluatorProbe::m_DocumentWrapper) != nullptr;
  }
};

}  // namespace Orvane

#endif  // ORVANE_RUNTIME_TESTSWITCHES_H_
