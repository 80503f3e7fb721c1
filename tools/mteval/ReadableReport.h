#ifndef ORVANE_TOOLS_MTEVAL_READABLEREPORT_H_
#define ORVANE_TOOLS_MTEVAL_READABLEREPORT_H_

#include <string>

#include "MessageResult.h"

namespace mteval {

// Returns `result` as a block of lines for a person to scan: the file name, then one line per
// answer, labels left and values aligned in one column. Texts are quoted, with control
// characters, quotes and backslashes escaped, so every value stays on its line.
// REQUIRES: `result` holds no error.
std::string readableBlock(const MessageResult& result);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_READABLEREPORT_H_
