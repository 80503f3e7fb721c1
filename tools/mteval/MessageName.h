#ifndef ORVANE_TOOLS_MTEVAL_MESSAGENAME_H_
#define ORVANE_TOOLS_MTEVAL_MESSAGENAME_H_

#include <cstddef>
#include <optional>
#include <string>

namespace mteval {

// "FILE#N" names the N-th message (from 1) of the file FILE, as mteval names the messages of a
// file of several, on the command line and in journals alike.
struct MessageName {
  std::string path;
  std::size_t number = 0;
};

// Returns the path and the number that `name` gives when it ends in '#' and a number: "0", or
// at most 9 digits without a leading zero; nothing otherwise. Whether a file is named so is not
// looked at.
std::optional<MessageName> splitMessageName(const std::string& name);

// What a number past the end says: "the file holds 3 messages".
std::string messagesHeldText(std::size_t count);

// What `FILE#0` says.
inline const char kNumberedFromOne[] = "messages are numbered from 1";

}  // namespace mteval

#endif  // ORVANE_TOOLS_MTEVAL_MESSAGENAME_H_
