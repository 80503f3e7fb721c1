#ifndef ORVANE_TOOLS_MTEVAL_STORECLIENT_H_
#define ORVANE_TOOLS_MTEVAL_STORECLIENT_H_

#include <string>

#include "store/FeedbackStore.h"

namespace mteval {

// The store's client for `mteval COMMAND`: its sessions show "mteval COMMAND" to other
// sessions, and a long wait for one of them is told on standard error.
Orvane::FeedbackStore::Client storeClient(const std::string& command);

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_STORECLIENT_H_
