#ifndef ORVANE_TOOLS_MTEVAL_PROGRAMMAIN_H_
#define ORVANE_TOOLS_MTEVAL_PROGRAMMAIN_H_

#include <functional>
#include <string>
#include <vector>

namespace mteval {

// The main of mteval_evaluate and of mteval_store: holds the standard descriptors, runs `command`
// with the arguments after the program's name, flushes the results and returns the exit status.
// Output that could not be written makes the run fail, whatever the command made of it.
int programMain(int argc, char** argv,
                const std::function<int(const std::vector<std::string>&)>& command);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_PROGRAMMAIN_H_
