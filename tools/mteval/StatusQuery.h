#ifndef ORVANE_TOOLS_MTEVAL_STATUSQUERY_H_
#define ORVANE_TOOLS_MTEVAL_STATUSQUERY_H_

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/StoreReader.h"

namespace mteval {

// How `mteval status` and `mteval serve` read the values of their selections. Each throws
// std::invalid_argument whose what() says, in one line, why `text` is no such value.

// A duration: a number and a unit, "90s", "30m", "2h", "1d".
std::chrono::microseconds durationOf(const std::string& text);

// A comma-separated list of states ("sent,rejected").
std::vector<Orvane::State> statesOf(const std::string& text);

// An RFC 3339 time with its offset ("2026-12-21T09:00:00Z").
Orvane::StoreTime timeOf(const std::string& text);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_STATUSQUERY_H_
