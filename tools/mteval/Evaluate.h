#ifndef ORVANE_TOOLS_MTEVAL_EVALUATE_H_
#define ORVANE_TOOLS_MTEVAL_EVALUATE_H_

#include <string>

#include "MessageReader.h"
#include "MessageResult.h"
#include "RoutingAggregationCode.h"
#include "RoutingMessageEvaluator.h"
#include "runtime/DocumentParser.h"

namespace mteval {

// Asks `plugin`, as the routing engine does, whether it claims the namespace of `document`'s
// root element and, if so, asks a new evaluator every question of its interface, passing
// `feedback` to getAggregationCode once. `name` identifies the message in the output. A
// std::exception from the plugin gives a result with an error; a broken plugin throws
// Orvane::PluginError.
// REQUIRES: the XML platform is initialised.
MessageResult evaluateDocument(Plugin& plugin, const std::string& name, const DOMDocument& document,
                               const RoutingAggregationCode& feedback);

// Converts and parses `message` and evaluates it with evaluateDocument. Whatever fails with the
// message (its own failure, conversion, parsing, evaluation, memory) gives a result with the
// error that failureText words; only Orvane::PluginError, a broken plugin, passes.
MessageResult evaluateMessage(const InputMessage& message, Orvane::DocumentParser& parser,
                              Plugin& plugin, const RoutingAggregationCode& feedback);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_EVALUATE_H_
