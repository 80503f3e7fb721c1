#include "StoreClient.h"

#include "StandardError.h"

namespace mteval {

Orvane::FeedbackStore::Client storeClient(const std::string& command) {
  return {"mteval " + command, [](const std::string& notice) { printError("store: " + notice); }};
}

}  // namespace mteval
