#ifndef ORVANE_TOOLS_MTEVAL_JSONREPORT_H_
#define ORVANE_TOOLS_MTEVAL_JSONREPORT_H_

#include <string>

#include "MessageResult.h"

namespace mteval {

// Returns `result` as one line of JSON (no newline): {"file", "error"} for an error,
// {"file", "namespace", "claimed": false} for a document the plugin does not claim, and
// otherwise the plugin's answers under fixed keys in a fixed order. Strings are written as
// JsonWriter.h says: bytes that are not UTF-8 are escaped so that they come back exactly.
std::string jsonLine(const MessageResult& result);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_JSONREPORT_H_
