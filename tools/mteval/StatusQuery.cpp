#include "StatusQuery.h"

#include <optional>

namespace mteval {

std::chrono::microseconds durationOf(const std::string& text) {
  const std::string units = "smhd";
  const std::size_t digits = text.find_first_not_of("0123456789");
  // At most 8 digits: 99,999,999 days still fit the microseconds of a 64-bit count, also when
  // subtracted from a time; 9 digits of days would not.
  if (digits == 0 || digits == std::string::npos || digits + 1 != text.size() || digits > 8 ||
      units.find(text.back()) == std::string::npos) {
    throw std::invalid_argument("a duration is a number and s, m, h or d (30m, 2h, 1d), not \"" +
                                text + "\"");
  }
  const long long count = std::stoll(text.substr(0, digits));
  const long long seconds[] = {1, 60, 3600, 86400};
  return std::chrono::seconds(count * seconds[units.find(text.back())]);
}

std::vector<Orvane::State> statesOf(const std::string& text) {
  std::vector<Orvane::State> states;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(',', start);
    const std::string name = text.substr(start, end == std::string::npos ? end : end - start);
    const std::optional<Orvane::State> state = Orvane::stateNamed(name);
    if (!state) {
      throw std::invalid_argument("no state \"" + name +
                                  "\" (sent, acknowledged, rejected, delivered, aborted)");
    }
    states.push_back(*state);
    if (end == std::string::npos) return states;
    start = end + 1;
  }
}

Orvane::StoreTime timeOf(const std::string& text) {
  const std::optional<Orvane::StoreTime> time = Orvane::parseTime(text);
  if (!time) {
    throw std::invalid_argument(
        "a time is RFC 3339 with its offset (2026-12-21T09:00:00Z), not \"" + text + "\"");
  }
  return *time;
}

}  // namespace mteval
