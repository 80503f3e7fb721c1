#ifndef ORVANE_FIN_FINXML_H_
#define ORVANE_FIN_FINXML_H_

#include <string>

#include "FinMessage.h"

namespace Orvane {

// Returns the document for `entry` in the shape of docs/message-format.md, one element a line.
// Values go into attributes exactly: line breaks and tabs as character references, the XML
// special characters as entity references.
// REQUIRES: every value is UTF-8 text of characters that XML allows (readFin checks that).
std::string writeFinXml(const FinEntry& entry);

}  // namespace Orvane

#endif  // ORVANE_FIN_FINXML_H_
