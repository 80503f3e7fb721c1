#ifndef ORVANE_TOOLS_MTEVAL_STOREPROGRAM_H_
#define ORVANE_TOOLS_MTEVAL_STOREPROGRAM_H_

#include <string>

namespace mteval {

// The commands that keep the feedback store (replay, status, serve) are a program of their own,
// mteval_store, which links SQLite, the PostgreSQL client, OpenSSL and the HTTP server: mteval
// itself, which may run once a message, loads none of them. mteval runs mteval_store in its
// own place, as the same process with the same arguments, descriptors and signals.
bool isStoreCommand(const std::string& command);

// Replaces this process by mteval_store (beside mteval in the build tree, in the installation's
// libexec directory once installed), with `argv` (mteval's own, argv[0] included, ended by
// a null pointer). Returns only when it cannot: prints an error that names the program and
// returns the exit status for it.
// REQUIRES: argv[1] names a store command.
int runStoreProgram(char** argv);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_STOREPROGRAM_H_
