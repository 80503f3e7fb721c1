#ifndef ORVANE_TOOLS_MTEVAL_HELPERPROGRAM_H_
#define ORVANE_TOOLS_MTEVAL_HELPERPROGRAM_H_

#include <cstring>

namespace mteval {

// mteval itself loads the C library alone and runs one of two programs in its own place, as
// the same process with the same arguments, descriptors and signals, so that each path pays the
// start of its own libraries only: mteval_store the commands that keep the feedback store
// (replay, status, serve: SQLite, the PostgreSQL client, OpenSSL and the HTTP server), and
// mteval_evaluate everything else (Xerces, Xalan, the host runtime). Both lie beside mteval in
// the build tree and in the installation's libexec directory once installed. What mteval uses
// here may not need the C++ library, which it does not load.
constexpr char kStoreProgram[] = "mteval_store";
constexpr char kEvaluateProgram[] = "mteval_evaluate";

// Whether mteval's first argument names a command of mteval_store. REQUIRES: `argument` not null.
inline bool isStoreCommand(const char* argument) {
  return std::strcmp(argument, "replay") == 0 || std::strcmp(argument, "status") == 0 ||
         std::strcmp(argument, "serve") == 0;
}

// Replaces this process by `program`, found beside the running program or in the
// installation's libexec directory relative to it (as /proc/self/exe names it, never through
// PATH, the environment or the current directory), with `argv` (mteval's own, argv[0]
// included). Returns only when it cannot: prints an error that names what was run (mteval and
// `command`, the store command, or mteval alone when `command` is null) and where the program
// was looked for, and returns the exit status for it.
// REQUIRES: `argv` ends with a null pointer.
int runInPlace(const char* program, const char* command, char** argv);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_HELPERPROGRAM_H_
