#include "CorrelationMethods.h"

#include <algorithm>

namespace mteval {
namespace {

// The column where the usage's descriptions begin.
constexpr std::size_t kUsageColumn = 36;

template <typename Method>
std::string usageLine(const CorrelationMethodOption<Method>& option) {
  std::string line = std::string("  ") + option.option + " " + methodChoices(option);
  line.resize(std::max(line.size() + 1, kUsageColumn), ' ');
  return line + "default " + methodName(option, option.byDefault) + "\n";
}

}  // namespace

std::string correlationMethodUsage() {
  return usageLine(kTfdMethodOption) + usageLine(kSwiftMethodOption) + usageLine(kSaaMethodOption);
}

}  // namespace mteval
