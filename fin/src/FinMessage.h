#ifndef ORVANE_FIN_FINMESSAGE_H_
#define ORVANE_FIN_FINMESSAGE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FinSyntax.h"

namespace Orvane {

// One `{name:value}` tag of blocks 3, 5 and S and of block 4 in its tag form, or one
// `:name:value` field of block 4 in its text form. `value` is the text exactly as it stands.
struct FinTag {
  std::string name;
  std::string value;
};

// An attribute of a header element, named as the document names it.
using FinAttribute = std::pair<std::string, std::string>;

// One FIN message, its blocks split into the parts the document shows.
struct FinMessage {
  std::size_t offset = 0;                       // of its "{1:" in the input
  std::string basicHeaderText;                  // block 1 exactly as it stands
  std::vector<FinAttribute> basicHeader;        // block 1 split into its fields (FinHeaders.h)
  std::string applicationId;                    // "F" FIN, "A" general purpose, "L" login
  std::string serviceId;                        // "01" for a user or system message
  std::string messageType;                      // from block 2; empty without one
  std::vector<FinAttribute> applicationHeader;  // block 2 fields, IOIdentifier first
  bool isOutput = false;                        // block 2 starts with "O"
  bool hasApplicationHeader = false;
  std::optional<std::vector<FinTag>> userHeader;     // block 3
  std::optional<std::vector<FinTag>> text;           // block 4
  std::optional<std::vector<FinTag>> trailer;        // block 5
  std::optional<std::vector<FinTag>> systemTrailer;  // block S

  // Returns true iff block 1 names service 21, the network's ACK/NACK, of the FIN or the general
  // purpose application.
  bool isAckNack() const {
    return applicationId.size() == 1 && serviceId.size() == 2 &&
           detail::isAckNackBlock(applicationId[0], serviceId.c_str());
  }
};

// What becomes one document: a message and, when the input carried one before it, the network
// ACK/NACK (service 21) that acknowledges it; or an ACK/NACK that stands alone. At least one of
// the two is set.
struct FinEntry {
  std::optional<FinMessage> ackNack;
  std::optional<FinMessage> message;
};

}  // namespace Orvane

#endif  // ORVANE_FIN_FINMESSAGE_H_
