#ifndef ORVANE_TOOLS_MTEVAL_PROCESSEXIT_H_
#define ORVANE_TOOLS_MTEVAL_PROCESSEXIT_H_

namespace mteval {

// True where a run may end the process without its ordinary exit: every build but the sanitizer
// builds, whose ordinary exit lets LeakSanitizer look at what is left.
bool quickExitAllowed();

// Ends the process with `status` at once: without the static destructors, the libraries' exit
// handlers (OpenSSL's cleanup, loaded with Xerces's libcurl) or waiting for threads that wait
// for work, which only give memory back and cost 1 to 3 ms of a run that may be one a message.
// What a library left in stdio's buffers is written first; a failure there is reported and
// fails the run.
// REQUIRES: quickExitAllowed(); every output of mteval's own is flushed and checked.
[[noreturn]] void exitNow(int status);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_PROCESSEXIT_H_
