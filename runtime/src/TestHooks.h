#ifndef ORVANE_RUNTIME_SRC_TESTHOOKS_H_
#define ORVANE_RUNTIME_SRC_TESTHOOKS_H_

#include "WSRM/SequenceResponse.h"

// Where the tests' switches (runtime/testing) reach into the runtime. Only the test build of the
// runtime (OrvaneHostTesting) defines ORVANE_TEST_HOOKS; in the shipped library these are
// constants that the compiler folds away, so the hot path pays nothing for the tests.
namespace Orvane::detail {

#ifdef ORVANE_TEST_HOOKS
// Returns true iff the evaluator base supplies the XPath view (runtime/TestSwitches.h).
bool baseSuppliesView();
// Called by every sequence response's destructor; runs the installed release hook, whose
// exception leaves that destructor.
void sequenceReleased(const wsrm::SequenceResponse& response);
#else
constexpr bool baseSuppliesView() { return true; }
inline void sequenceReleased(const wsrm::SequenceResponse&) {}
#endif

}  // namespace Orvane::detail

#endif  // ORVANE_RUNTIME_SRC_TESTHOOKS_H_
