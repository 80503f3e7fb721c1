#ifndef ORVANE_TESTS_SUPPORT_QUESTIONROUND_H_
#define ORVANE_TESTS_SUPPORT_QUESTIONROUND_H_

#include <string>

#include "RoutingMessageEvaluator.h"

namespace testsupport {

// The host settings a question round runs under: the three correlation methods and the
// feedback record handed to getAggregationCode. Rounds 0 to kQuestionRounds - 1 cover every
// combination once.
inline constexpr unsigned kQuestionRounds = 3 * 3 * 3 * 3;

// Sets the host configuration of round `round` (taken modulo kQuestionRounds), then asks
// `evaluator` every question of the evaluator interface once (Orvane::askEveryQuestion, in the
// SWIFT namespace), then the other namespace, every field, a custom XPath and the document, and
// returns all the answers as text, one per line. Lets every exception through.
std::string runQuestionRound(RoutingMessageEvaluator& evaluator, unsigned round);

}  // namespace testsupport

#endif  // ORVANE_TESTS_SUPPORT_QUESTIONROUND_H_
