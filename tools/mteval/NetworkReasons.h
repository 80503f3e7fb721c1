#ifndef ORVANE_TOOLS_MTEVAL_NETWORKREASONS_H_
#define ORVANE_TOOLS_MTEVAL_NETWORKREASONS_H_

#include <optional>
#include <string>

namespace mteval {

// What a network error code (tag 405 of a NACK) means, from the public FIN error code
// reference, or nothing for a code the table does not hold (then the code is shown alone).
// Abort reasons (tag 432 of an MT 019) have no table: no public one was at hand, so they are
// always shown as they are.
std::optional<std::string> networkErrorText(const std::string& code);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_NETWORKREASONS_H_
