#ifndef ORVANE_TOOLS_MTEVAL_EVALUATECOMMAND_H_
#define ORVANE_TOOLS_MTEVAL_EVALUATECOMMAND_H_

#include <string>
#include <vector>

namespace mteval {

// Runs mteval's evaluation command with `arguments` (the command line without the program
// name): evaluates every message of the files with the plugin and prints the answers, or with
// --to-xml prints the messages' XML, or answers --help or --version. Returns the exit status.
int evaluateCommand(const std::vector<std::string>& arguments);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_EVALUATECOMMAND_H_
