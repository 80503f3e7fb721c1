#ifndef ORVANE_TOOLS_MTEVAL_STANDARDERROR_H_
#define ORVANE_TOOLS_MTEVAL_STANDARDERROR_H_

#include <mutex>
#include <string>

namespace mteval {

// The lock of standard error, which mteval's own error lines share with the plugin's log lines
// (--log -) written from many threads: every writer holds it while it writes a line, so that no
// line is ever cut by another.
std::mutex& standardErrorLock();

// Writes "mteval: ", `message` and a line break to standard error as one line, `message`
// escaped as terminalText escapes it: names and reasons from outside cannot break the line.
void printError(const std::string& message);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_STANDARDERROR_H_
