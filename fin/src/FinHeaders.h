#ifndef ORVANE_FIN_FINHEADERS_H_
#define ORVANE_FIN_FINHEADERS_H_

#include <cstddef>
#include <string>

#include "FinMessage.h"

namespace Orvane {

// Reading blocks 1 and 2. A header in the network's layout gives its fields. Any other header
// whose characters are letters, digits and blanks, as bank exports write them (cut short, filled
// with zeros, padded with blanks), is read leniently: each field that stands whole and of its
// kind in its place in that layout, and is not all zeros, gives its attribute; the others are
// empty (an optional field is left out), and the header's text is kept whole in
// BasicHeaderText or ApplicationHeaderText. `header` is the block's text without its braces,
// `offset` where that text begins in the input.

// Sets the basic header's fields of `message`, its application id and service id. Throws
// FinError at a character that no header holds.
void readBasicHeader(const std::string& header, std::size_t offset, FinMessage& message);

// Sets the application header's fields of `message`, its message type and direction. Throws
// FinError at a character that no header holds, or unless the header begins with 'I' or 'O'.
void readApplicationHeader(const std::string& header, std::size_t offset, FinMessage& message);

}  // namespace Orvane

#endif  // ORVANE_FIN_FINHEADERS_H_
