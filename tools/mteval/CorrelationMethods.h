#ifndef ORVANE_TOOLS_MTEVAL_CORRELATIONMETHODS_H_
#define ORVANE_TOOLS_MTEVAL_CORRELATIONMETHODS_H_

#include <array>
#include <string>
#include <utility>

#include "RoutingMessageEvaluator.h"
#include "runtime/CorrelationDefaults.h"

namespace mteval {

// One option that chooses a correlation method: its name, the names of its methods in the order
// the usage lists them, and the runtime's default.
template <typename Method>
struct CorrelationMethodOption {
  const char* option;
  std::array<std::pair<const char*, Method>, 3> methods;
  Method byDefault;
};

// The three options, the one table that their parsing, their usage lines and the tests read.
inline constexpr CorrelationMethodOption<CorrelationOptions::TFDACKMethod> kTfdMethodOption{
    "--tfd-method",
    {{{"mqid", CorrelationOptions::TMETHOD_MQID},
      {"mir", CorrelationOptions::TMETHOD_MIR},
      {"correlid", CorrelationOptions::TMETHOD_CORRELID}}},
    Orvane::kDefaultTfdMethod};
inline constexpr CorrelationMethodOption<CorrelationOptions::SwiftACKMethod> kSwiftMethodOption{
    "--swift-method",
    {{{"mqid", CorrelationOptions::METHOD_MQID},
      {"trn", CorrelationOptions::METHOD_TRN},
      {"correlid", CorrelationOptions::METHOD_CORRELID}}},
    Orvane::kDefaultSwiftMethod};
inline constexpr CorrelationMethodOption<CorrelationOptions::SAAACKMethod> kSaaMethodOption{
    "--saa-method",
    {{{"mqid", CorrelationOptions::SAA_METHOD_MQID},
      {"trn", CorrelationOptions::SAA_METHOD_TRN},
      {"correlid", CorrelationOptions::SAA_METHOD_CORRELID}}},
    Orvane::kDefaultSaaMethod};

// Returns the names of `option`'s methods as the usage shows them: "mqid|mir|correlid".
template <typename Method>
std::string methodChoices(const CorrelationMethodOption<Method>& option) {
  std::string choices;
  for (const auto& method : option.methods) {
    choices += (choices.empty() ? "" : "|") + std::string(method.first);
  }
  return choices;
}

// Returns the name of `method` among `option`'s.
// REQUIRES: `option` names `method` (each table entry's default is among its methods).
template <typename Method>
std::string methodName(const CorrelationMethodOption<Method>& option, Method method) {
  for (const auto& entry : option.methods) {
    if (entry.second == method) return entry.first;
  }
  return std::string();
}

// Returns the usage lines of the three options, one a line, each with its choices and default:
// "  --tfd-method mqid|mir|correlid    default mir".
std::string correlationMethodUsage();

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_CORRELATIONMETHODS_H_
