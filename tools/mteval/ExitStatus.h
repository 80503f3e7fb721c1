#ifndef ORVANE_TOOLS_MTEVAL_EXITSTATUS_H_
#define ORVANE_TOOLS_MTEVAL_EXITSTATUS_H_

namespace mteval {

// The exit statuses of every mteval command, as mteval(1) lists them.
const int kExitOk = 0;
// Some input (a file, a message, a journal event) failed; the others were still handled.
const int kExitFailed = 1;
// Bad options, or a plugin, log file or store that cannot be opened.
const int kExitUsage = 2;
// The store failed part-way through a replay: the events reported before the failure were
// applied, none after it.
const int kExitStoreFailed = 3;
// Another session held the store's schema lock (PostgreSQL) past the bound of the wait: nothing
// was done, and the same command may succeed once the lock is free.
const int kExitStoreBusy = 4;

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_EXITSTATUS_H_
