#ifndef ORVANE_TOOLS_MTEVAL_JSONREPORT_H_
#define ORVANE_TOOLS_MTEVAL_JSONREPORT_H_

#include <string>

#include "MessageResult.h"

namespace mteval {

// Returns `result` as one line of JSON (no newline): {"file", "error"} for an error,
// {"file", "namespace", "claimed": false} for a document the plugin does not claim, and
// otherwise the plugin's answers under fixed keys in a fixed order. Bytes that are not UTF-8
// become U+FFFD, so the line is always valid JSON.
std::string jsonLine(const MessageResult& result);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_JSONREPORT_H_
